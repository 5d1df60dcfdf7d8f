#include "qm-workcopy/stat_index.h"

#include <cpuid.h>
#include <fcntl.h>
#include <immintrin.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <variant>

#include "qm-core/file.h"
#include "qm-core/io.h"
#include "qm-core/temp_name.h"
#include "qm-workcopy/fd.h"
#include "qm-workcopy/pristine_base.h"
#include "qm-workcopy/spec_file.h"
#include "qm-workcopy/tree.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kIndexFile = "stat-index";
constexpr std::string_view kIndexHeader = "quillctl stat index 4";
constexpr std::string_view kTrailer = "end ";
// The canonical texts of changed files that are not written canonically,
// which `diff` shows: "{digest of the text} {digest of the canonical text}
// {length}\n{canonical text}\n" after the header.
constexpr std::string_view kCanonicalFile = "canonical-cache";
constexpr std::string_view kCanonicalHeader = "quillctl canonical cache 1";
constexpr size_t kCanonicalLimit = 64u << 20;
// Longer than the coarse clock the kernel stamps files with.
constexpr uint64_t kRacyMarginNs = 100'000'000;
// No line of a sound index comes near this.
constexpr size_t kMaxLine = kMaxSpecPathBytes + 512;

// CRC-32C of the index's bytes: with the processor's instruction where it
// has one, the same sum by table elsewhere.
__attribute__((target("sse4.2"))) uint32_t crc32c_instructions(uint32_t crc, const char* data, size_t size) {
  uint64_t sum = ~crc;
  for (; size >= 8; data += 8, size -= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    sum = _mm_crc32_u64(sum, word);
  }
  auto narrow = static_cast<uint32_t>(sum);
  for (; size > 0; ++data, --size) narrow = _mm_crc32_u8(narrow, static_cast<uint8_t>(*data));
  return ~narrow;
}

uint32_t crc32c_table(uint32_t crc, const char* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0x82F63B78u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (; size > 0; ++data, --size) crc = table[(crc ^ static_cast<uint8_t>(*data)) & 0xff] ^ (crc >> 8);
  return ~crc;
}

uint32_t checksum(uint32_t crc, const char* data, size_t size) {
  static const bool hardware = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_2);
  }();
  return hardware ? crc32c_instructions(crc, data, size) : crc32c_table(crc, data, size);
}

uint64_t now_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Which build of the local check made a check result: the program's own
// file (device, inode, size and modification time), so that a rebuilt or
// reinstalled quillctl judges again. Empty when it cannot be told; then no
// check result is ever taken from the index.
const std::string& check_build_id() {
  static const std::string id = [] {
    struct stat st;
    if (::stat("/proc/self/exe", &st) != 0) return std::string();
    return fmt::format("{:x}.{:x}.{:x}.{:x}.{:x}", static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                       static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_mtim.tv_sec),
                       static_cast<uint64_t>(st.st_mtim.tv_nsec));
  }();
  return id;
}

// --- entries ------------------------------------------------------------

struct FileState {
  SpecFileStat stat;
  ContentDigest digest{};
  bool operator==(const FileState&) const = default;
};

// The local check of a working file that differs from its base.
struct Verdict {
  enum class Kind { kNone, kPasses, kFails } kind = Kind::kNone;
  ContentDigest canonical{};  // kPasses: the digest of its canonical text
  size_t findings = 0;        // kFails
  bool operator==(const Verdict&) const = default;
};

struct Entry {
  std::string path;
  std::optional<FileState> work;
  std::optional<FileState> base;
  Verdict verdict;
};

char* put_hex(char* out, const ContentDigest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  for (uint8_t byte : digest) {
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 15];
  }
  return out;
}

constexpr std::array<int8_t, 256> kNibble = [] {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<int8_t>(c - 'a' + 10);
  return table;
}();

bool take_hex(std::string_view& text, ContentDigest& digest) {
  if (text.size() < 64) return false;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  int bad = 0;
  for (size_t i = 0; i < 32; ++i) {
    const int hi = kNibble[at[2 * i]];
    const int lo = kNibble[at[2 * i + 1]];
    bad |= hi | lo;
    digest[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (bad < 0) return false;
  text.remove_prefix(64);
  return true;
}

// A hexadecimal number (no more than 16 digits) followed by `end`.
bool take_hex_number(std::string_view& text, uint64_t& out, char end) {
  uint64_t value = 0;
  size_t i = 0;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  for (; i < text.size() && i <= 16; ++i) {
    const int nibble = kNibble[at[i]];
    if (nibble < 0) break;
    value = value << 4 | static_cast<uint64_t>(nibble);
  }
  if (i == 0 || i > 16 || i == text.size() || text[i] != end) return false;
  out = value;
  text.remove_prefix(i + 1);
  return true;
}

// A decimal number followed by `end`.
bool take_number(std::string_view& text, uint64_t& out, char end) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, digit, &value)) return false;
  }
  if (i == 0 || i == text.size() || text[i] != end) return false;
  out = value;
  text.remove_prefix(i + 1);
  return true;
}

bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// A side; its digest may be "=", the digest of `same_as` (the working
// file's, for a base file equal to it).
bool take_state(std::string_view& text, std::optional<FileState>& state, const std::optional<FileState>* same_as) {
  if (text.starts_with("- ")) {
    text.remove_prefix(2);
    state.reset();
    return true;
  }
  FileState s;
  if (!take_hex_number(text, s.stat.size, ',') || !take_hex_number(text, s.stat.mtime_ns, ',') ||
      !take_hex_number(text, s.stat.ctime_ns, ',') || !take_hex_number(text, s.stat.inode, ',') ||
      !take_hex_number(text, s.stat.device, ','))
    return false;
  if (same_as && *same_as && text.starts_with('=')) {
    s.digest = (*same_as)->digest;
    text.remove_prefix(1);
  } else if (!take_hex(text, s.digest)) {
    return false;
  }
  if (!take_char(text, ' ')) return false;
  state = s;
  return true;
}

// "{work} {base} {verdict} {path}": a side is "-" or
// "size,mtime,ctime,inode,device,digest", the numbers in hexadecimal (the base's digest "=" when it is
// the working file's); the verdict "-", "=" and the canonical text's
// digest, or "!" and the number of findings. A path no walk gives is
// never matched, so it is not checked here.
bool parse_entry(std::string_view line, Entry& entry) {
  if (!take_state(line, entry.work, nullptr) || !take_state(line, entry.base, &entry.work)) return false;
  entry.verdict = Verdict{};
  if (take_char(line, '-')) {
    if (!take_char(line, ' ')) return false;
  } else if (take_char(line, '=')) {
    entry.verdict.kind = Verdict::Kind::kPasses;
    if (!take_hex(line, entry.verdict.canonical) || !take_char(line, ' ')) return false;
  } else if (take_char(line, '!')) {
    entry.verdict.kind = Verdict::Kind::kFails;
    uint64_t findings = 0;
    if (!take_number(line, findings, ' ') || findings == 0) return false;
    entry.verdict.findings = static_cast<size_t>(findings);
  } else {
    return false;
  }
  if (line.empty()) return false;
  entry.path.assign(line);
  return true;
}

void append_state(std::string& out, const std::optional<FileState>& state, const std::optional<FileState>* same_as) {
  if (!state) {
    out += "- ";
    return;
  }
  fmt::format_to(std::back_inserter(out), "{:x},{:x},{:x},{:x},{:x},", state->stat.size, state->stat.mtime_ns,
                 state->stat.ctime_ns, state->stat.inode, state->stat.device);
  if (same_as && *same_as && (*same_as)->digest == state->digest) {
    out += "= ";
    return;
  }
  char hex[64];
  put_hex(hex, state->digest);
  out.append(hex, 64);
  out += ' ';
}

void append_entry(std::string& out, const Entry& entry) {
  append_state(out, entry.work, nullptr);
  append_state(out, entry.base, &entry.work);
  switch (entry.verdict.kind) {
    case Verdict::Kind::kNone:
      out += "- ";
      break;
    case Verdict::Kind::kPasses: {
      char hex[64];
      put_hex(hex, entry.verdict.canonical);
      out += '=';
      out.append(hex, 64);
      out += ' ';
      break;
    }
    case Verdict::Kind::kFails:
      fmt::format_to(std::back_inserter(out), "!{} ", entry.verdict.findings);
      break;
  }
  out += entry.path;
  out += '\n';
}

// --- reading and writing the index ---------------------------------------

// The index read one line at a time. Any line that is not an entry, a
// checksum that fails or a missing trailer makes it damaged: what was taken
// from it must then be thrown away.
class IndexReader {
 public:
  explicit IndexReader(const fs::path& path) : buffer_(kChunk) {
    fd_ = Fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_) return;
    std::string_view line;
    // "{time} {build id or -}" after the header line.
    if (!read_line(line) || line != kIndexHeader || !read_line(line) || !take_number(line, time_, ' ') ||
        line.empty()) {
      damage();
      return;
    }
    same_build_ = !check_build_id().empty() && line == check_build_id();
    entries_start_ = offset_;
    open_ = true;
    advance();
  }

  bool usable() const { return !damaged_ && (open_ || sound_end_); }
  bool damaged() const { return damaged_; }
  uint64_t time() const { return time_; }
  bool same_build() const { return same_build_; }
  int fd() const { return fd_.get(); }
  uint64_t entries_start() const { return entries_start_; }

  // The entry at hand, if any, and where its line starts.
  const Entry* current() const { return has_ ? &entry_ : nullptr; }
  uint64_t current_start() const { return current_start_; }
  std::string_view current_line() const { return line_; }

  // Moves past every entry before `path`; the entry for `path` if there is one.
  const Entry* seek(std::string_view path, uint64_t& skipped) {
    while (has_ && entry_.path < path) {
      ++skipped;
      advance();
    }
    matched_ = has_ && entry_.path == path;
    return matched_ ? &entry_ : nullptr;
  }

  // Moves past the entry the last seek found, if it found one.
  void pass_matched() {
    if (matched_) advance();
    matched_ = false;
  }

  // Reads to the end; whether the whole index is sound.
  bool finish(uint64_t& skipped) {
    while (has_) {
      ++skipped;
      advance();
    }
    return sound_end_ && !damaged_;
  }

 private:
  void damage() {
    damaged_ = true;
    has_ = false;
  }

  void advance() {
    has_ = false;
    if (!open_ || damaged_) return;
    current_start_ = offset_;
    const uint32_t before = crc_;
    std::string_view line;
    if (!read_line(line)) return damage();
    if (line.starts_with(kTrailer)) {
      // The checksum covers every byte before the trailer.
      uint64_t crc = 0;
      std::string_view digits = line.substr(kTrailer.size());
      auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), crc, 16);
      if (error != std::errc() || stop != digits.data() + digits.size() || crc != before) return damage();
      if (buffered() > 0 || fill() > 0) return damage();  // nothing may follow
      open_ = false;
      sound_end_ = true;
      return;
    }
    line_ = line;
    if (!parse_entry(line, entry_)) return damage();
    if (have_last_ && entry_.path <= last_path_) return damage();  // out of order
    last_path_ = entry_.path;
    have_last_ = true;
    has_ = true;
  }

  size_t buffered() const { return end_ - at_; }

  // Reads more into the buffer; the number of bytes read.
  size_t fill() {
    if (at_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
      end_ -= at_;
      at_ = 0;
    }
    ssize_t n;
    do {
      n = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    end_ += static_cast<size_t>(n);
    return static_cast<size_t>(n);
  }

  // The next line without its "\n"; false when there is no whole line.
  bool read_line(std::string_view& line) {
    for (;;) {
      const char* start = buffer_.data() + at_;
      const void* newline = std::memchr(start, '\n', end_ - at_);
      if (newline) {
        const size_t length = static_cast<const char*>(newline) - start;
        line_copy_.assign(start, length);
        crc_ = checksum(crc_, start, length + 1);
        at_ += length + 1;
        offset_ += length + 1;
        line = line_copy_;
        return true;
      }
      if (end_ - at_ > kMaxLine || fill() == 0) return false;
    }
  }

  static constexpr size_t kChunk = 64 * 1024;
  Fd fd_;
  std::vector<char> buffer_;
  size_t at_ = 0;
  size_t end_ = 0;
  uint64_t offset_ = 0;
  uint32_t crc_ = 0;
  std::string line_copy_;
  uint64_t time_ = 0;
  bool same_build_ = false;
  bool open_ = false;
  bool damaged_ = false;
  bool sound_end_ = false;
  bool has_ = false;
  Entry entry_;
  std::string_view line_;
  uint64_t current_start_ = 0;
  uint64_t entries_start_ = 0;
  std::string last_path_;
  bool have_last_ = false;
  bool matched_ = false;
};

// A new index written beside the old one and renamed over it when whole.
class IndexWriter {
 public:
  IndexWriter(const fs::path& root, uint64_t time) : store_(root / kWorkingCopyDir) {
    temp_ = store_ / temporary_file_name();
    fd_ = Fd(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd_) return;
    out_ = std::string(kIndexHeader) + "\n";
    fmt::format_to(std::back_inserter(out_), "{} {}\n", time,
                   check_build_id().empty() ? std::string("-") : check_build_id());
  }
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;
  ~IndexWriter() {
    if (fd_) {
      fd_.reset();
      ::unlink(temp_.c_str());
    }
  }

  bool ok() const { return fd_ && ok_; }

  void add(const Entry& entry) {
    append_entry(out_, entry);
    if (out_.size() >= kChunk) flush();
  }
  void add_line(std::string_view line) {
    out_ += line;
    out_ += '\n';
    if (out_.size() >= kChunk) flush();
  }

  // Copies the bytes [from, to) of another file.
  void copy(int fd, uint64_t from, uint64_t to) {
    std::vector<char> chunk(kChunk);
    while (ok() && from < to) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(to - from, kChunk));
      const ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(from));
      if (n <= 0) {
        ok_ = false;
        return;
      }
      out_.append(chunk.data(), static_cast<size_t>(n));
      from += static_cast<uint64_t>(n);
      if (out_.size() >= kChunk) flush();
    }
  }

  // Puts the new index in place of the old.
  void commit() {
    flush();
    const std::string trailer = fmt::format("{}{:x}\n", kTrailer, crc_);
    if (ok()) ok_ = FdWriter(fd_.get()).write_all(trailer).ok();
    fd_.reset();
    if (!ok_ || ::rename(temp_.c_str(), (store_ / kIndexFile).c_str()) != 0) ::unlink(temp_.c_str());
  }

 private:
  void flush() {
    if (!ok() || out_.empty()) return;
    crc_ = checksum(crc_, out_.data(), out_.size());
    ok_ = FdWriter(fd_.get()).write_all(out_).ok();
    out_.clear();
  }

  static constexpr size_t kChunk = 64 * 1024;
  fs::path store_;
  fs::path temp_;
  Fd fd_;
  std::string out_;
  uint32_t crc_ = 0;
  bool ok_ = true;
};

// Whether a recorded file may be taken as it was without reading it: its
// status is the same, and it was last changed well before the index was
// made (a later write within the same clock tick could leave every field
// as it was).
bool vouched(const std::optional<FileState>& recorded, const SpecFileStat& stat, uint64_t index_time) {
  return recorded && recorded->stat == stat && stat.mtime_ns + kRacyMarginNs < index_time &&
         stat.ctime_ns + kRacyMarginNs < index_time;
}

bool settled(const SpecFileStat& stat, uint64_t time) {
  return stat.mtime_ns + kRacyMarginNs < time && stat.ctime_ns + kRacyMarginNs < time;
}

// The new index, started only once it differs from the old: until then the
// old one stays as it is, and at the first difference the lines taken from
// it so far are copied.
class IndexUpdate {
 public:
  IndexUpdate(const fs::path& root, IndexReader* old, uint64_t time) : root_(root), old_(old), time_(time) {
    if (!old_) writer_ = std::make_unique<IndexWriter>(root_, time_);
  }

  // The new index parts from the old one at byte `at` of it.
  void differ(uint64_t at) {
    if (writer_) return;
    writer_ = std::make_unique<IndexWriter>(root_, time_);
    writer_->copy(old_->fd(), old_->entries_start(), at);
  }
  // The old index's current entry, taken as it is.
  void put_same() {
    if (writer_) writer_->add_line(old_->current_line());
  }
  void put(const Entry& entry) { writer_->add(entry); }
  void commit() {
    if (writer_) writer_->commit();
  }

 private:
  fs::path root_;
  IndexReader* old_;
  uint64_t time_;
  std::unique_ptr<IndexWriter> writer_;
};

Result<std::string> read_text(const fs::path& file) { return read_spec_file(file); }

// A file's text from the walk that found it.
Result<std::string> text_of(const SpecTreeWalk& walk) { return read_text(walk.file()); }
Result<std::string> text_of(const BaseWalk& walk) { return walk.text(); }

// One pass over both trees beside the index.
class Scan {
 public:
  Scan(const WorkingCopy& copy, OverlayTexts texts, ScannedOverlay* overlay, TreeDigests* digests)
      : copy_(copy), texts_(texts), overlay_(overlay), digests_(digests) {}

  // False when the index turned out damaged part way: the caller scans again
  // without it.
  Result<bool> run(bool use_index) {
    started_ = now_ns();
    std::optional<IndexReader> old;
    if (use_index) old.emplace(copy_.root / kWorkingCopyDir / kIndexFile);
    reader_ = old && old->usable() ? &*old : nullptr;
    old_time_ = reader_ ? reader_->time() : 0;
    verdicts_ = reader_ && reader_->same_build();
    IndexUpdate update(copy_.root, reader_, started_);
    update_ = &update;

    SpecTreeWalk work(copy_.root);
    BaseWalk base(copy_.root);
    QM_TRY_ASSIGN(bool has_work, work.next());
    QM_TRY_ASSIGN(bool has_base, base.next());
    while (has_work || has_base) {
      const bool take_work = has_work && (!has_base || work.path() <= base.path());
      const bool take_base = has_base && (!has_work || base.path() <= work.path());
      QM_TRY(visit(take_work ? work.path() : base.path(), take_work ? &work : nullptr, take_base ? &base : nullptr));
      if (take_work) {
        QM_TRY_ASSIGN(has_work, work.next());
      }
      if (take_base) {
        QM_TRY_ASSIGN(has_base, base.next());
      }
    }
    if (reader_) {
      reader_->pass_matched();
      if (reader_->current()) update.differ(reader_->current_start());  // files gone from both trees
      uint64_t skipped = 0;
      if (!reader_->finish(skipped)) return false;
    }
    update.commit();
    return true;
  }

 private:
  Status visit(const std::string& path, const SpecTreeWalk* work, const BaseWalk* base) {
    const Entry* recorded = nullptr;
    bool same = false;
    uint64_t parted_at = 0;
    if (reader_) {
      reader_->pass_matched();
      parted_at = reader_->current_start();
      uint64_t skipped = 0;
      recorded = reader_->seek(path, skipped);
      same = recorded && skipped == 0;
    }
    Entry next;
    next.path = path;
    std::optional<std::string> work_text;
    std::optional<std::string> base_text;
    // Each side as recorded, or read afresh.
    auto side = [&](const auto* walk, const std::optional<FileState>* was, std::optional<FileState>& now,
                    std::optional<std::string>& text) -> Status {
      if (!walk) {
        if (was && *was) same = false;
        return {};
      }
      if (was && vouched(*was, walk->stat(), old_time_)) {
        now = **was;
        return {};
      }
      QM_TRY_ASSIGN(text, text_of(*walk));
      now = FileState{walk->stat(), content_digest(*text)};
      // Unchanged, but worth writing again when the new time vouches for it.
      if (!was || *was != now || settled(walk->stat(), started_)) same = false;
      return {};
    };
    QM_TRY(side(work, recorded ? &recorded->work : nullptr, next.work, work_text));
    QM_TRY(side(base, recorded ? &recorded->base : nullptr, next.base, base_text));

    const bool differs = next.work && (!next.base || next.work->digest != next.base->digest);
    if (differs) {
      if (verdicts_ && recorded && recorded->verdict.kind != Verdict::Kind::kNone && recorded->work &&
          recorded->work->digest == next.work->digest) {
        next.verdict = recorded->verdict;
      } else {
        QM_TRY(ensure_work_text(work, next, work_text));
        next.verdict = check(path, *work_text, nullptr);
        same = false;  // judged by this build now
      }
    }
    if (!recorded || next.verdict != recorded->verdict) same = false;

    const bool unchanged =
        next.work && next.base &&
        (!differs || (next.verdict.kind == Verdict::Kind::kPasses && next.verdict.canonical == next.base->digest));
    if (!unchanged && (next.work || next.base) && overlay_) QM_TRY(add_change(next, work, base, work_text, base_text));
    if (digests_) {
      if (next.work) digests_->work.emplace_back(path, next.work->digest);
      if (next.base) digests_->base.emplace_back(path, next.base->digest);
    }
    if (same) {
      update_->put_same();
    } else {
      update_->differ(parted_at);
      update_->put(next);
    }
    return {};
  }

  // The working text, read when the index vouched for it; a text that
  // changed since its status was taken stands for itself.
  Status ensure_work_text(const SpecTreeWalk* work, Entry& next, std::optional<std::string>& text) {
    if (text) return {};
    QM_TRY_ASSIGN(text, read_text(work->file()));
    const ContentDigest digest = content_digest(*text);
    if (digest != next.work->digest) {
      next.work->digest = digest;
      next.verdict = Verdict{};
    }
    return {};
  }

  static Verdict check(const std::string& path, std::string_view text, std::string* canonical) {
    auto checked = check_spec_file(path, text);
    Verdict verdict;
    if (auto* accepted = std::get_if<CheckedSpecFile>(&checked)) {
      verdict.kind = Verdict::Kind::kPasses;
      verdict.canonical = content_digest(accepted->canonical);
      if (canonical) *canonical = std::move(accepted->canonical);
    } else {
      verdict.kind = Verdict::Kind::kFails;
      verdict.findings = std::get<SpecDiagnostics>(checked).size();
    }
    return verdict;
  }

  Status add_change(Entry& next, const SpecTreeWalk* work, const BaseWalk* base, std::optional<std::string>& work_text,
                    std::optional<std::string>& base_text) {
    CheckedChange change;
    if (texts_ == OverlayTexts::kNone) {
      if (next.base) overlay_->base.emplace(next.path, std::string());
      if (next.work) change.content.emplace();
      change.findings = next.verdict.findings;
      overlay_->changes.emplace(next.path, std::move(change));
      return {};
    }
    if (next.base) {
      if (!base_text) {
        QM_TRY_ASSIGN(base_text, base->text());
      }
      overlay_->base.emplace(next.path, std::move(*base_text));
    }
    if (next.work) {
      const ContentDigest recorded = next.work->digest;
      QM_TRY(ensure_work_text(work, next, work_text));
      if (next.work->digest != recorded) {
        // Edited since it was judged: judged again, for this text.
        next.verdict = check(next.path, *work_text, nullptr);
      }
      if (next.verdict.kind == Verdict::Kind::kPasses) {
        if (next.verdict.canonical == next.work->digest) {
          change.canonical = *work_text;
        } else if (auto cached = cached_canonical(next.work->digest, next.verdict.canonical)) {
          change.canonical = std::move(*cached);
          canonical_kept_.emplace_back(next.path, next.work->digest);
        } else {
          std::string canonical;
          next.verdict = check(next.path, *work_text, &canonical);
          if (next.verdict.kind == Verdict::Kind::kPasses) {
            change.canonical = std::move(canonical);
            canonical_kept_.emplace_back(next.path, next.work->digest);
            canonical_missed_ = true;
          }
        }
      }
      change.findings = next.verdict.findings;
      change.content = std::move(*work_text);
    }
    overlay_->changes.emplace(next.path, std::move(change));
    return {};
  }

  // The canonical text recorded for a text of this digest, taken only when it
  // is the text whose digest the check recorded.
  std::optional<std::string> cached_canonical(const ContentDigest& text, const ContentDigest& canonical) {
    if (!canonical_loaded_) load_canonical_cache();
    auto found = canonical_cache_.find(text);
    if (found == canonical_cache_.end() || content_digest(found->second) != canonical) return std::nullopt;
    return found->second;
  }

  void load_canonical_cache() {
    canonical_loaded_ = true;
    auto read = read_file_if_exists(copy_.root / kWorkingCopyDir / kCanonicalFile, ReadLimit{kCanonicalLimit, true});
    if (!read.ok() || !*read) return;
    std::string_view text = **read;
    if (!text.starts_with(kCanonicalHeader) || text.substr(kCanonicalHeader.size(), 1) != "\n") return;
    text.remove_prefix(kCanonicalHeader.size() + 1);
    while (!text.empty()) {
      ContentDigest key, canonical;
      uint64_t length = 0;
      if (!take_hex(text, key) || !take_char(text, ' ') || !take_hex(text, canonical) || !take_char(text, ' ') ||
          !take_number(text, length, '\n') || length >= text.size() || text[length] != '\n') {
        canonical_cache_.clear();
        return;
      }
      canonical_cache_.emplace(key, std::string(text.substr(0, length)));
      text.remove_prefix(length + 1);
    }
  }

 public:
  // Keeps the canonical texts this diff showed, when one had to be made.
  void write_canonical_cache() const {
    if (!canonical_missed_ || !overlay_) return;
    std::string out = std::string(kCanonicalHeader) + "\n";
    for (const auto& [path, digest] : canonical_kept_) {
      const auto& canonical = overlay_->changes.at(path).canonical;
      if (!canonical) continue;
      char hex[64];
      put_hex(hex, digest);
      out.append(hex, 64);
      out += ' ';
      put_hex(hex, content_digest(*canonical));
      out.append(hex, 64);
      fmt::format_to(std::back_inserter(out), " {}\n", canonical->size());
      out += *canonical;
      out += '\n';
    }
    const fs::path store = copy_.root / kWorkingCopyDir;
    const fs::path temp = store / temporary_file_name();
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return;
    const bool written = FdWriter(fd.get()).write_all(out).ok();
    fd.reset();
    if (!written || ::rename(temp.c_str(), (store / kCanonicalFile).c_str()) != 0) ::unlink(temp.c_str());
  }

 private:
  const WorkingCopy& copy_;
  OverlayTexts texts_;
  ScannedOverlay* overlay_;
  bool canonical_loaded_ = false;
  bool canonical_missed_ = false;
  std::map<ContentDigest, std::string> canonical_cache_;
  std::vector<std::pair<std::string, ContentDigest>> canonical_kept_;
  TreeDigests* digests_;
  uint64_t started_ = 0;
  IndexReader* reader_ = nullptr;
  uint64_t old_time_ = 0;
  bool verdicts_ = false;
  IndexUpdate* update_ = nullptr;
};

}  // namespace

Result<ScannedOverlay> scan_overlay(const WorkingCopy& copy, OverlayTexts texts) {
  for (bool use_index : {true, false}) {
    ScannedOverlay overlay;
    Scan scan(copy, texts, &overlay, nullptr);
    QM_TRY_ASSIGN(const bool sound, scan.run(use_index));
    if (sound) {
      scan.write_canonical_cache();
      return overlay;
    }
  }
  return Error::msg("the stat index could not be rebuilt");  // not reached: a scan without it is sound
}

Result<TreeDigests> scan_tree_digests(const WorkingCopy& copy, ScannedOverlay* overlay) {
  for (bool use_index : {true, false}) {
    TreeDigests digests;
    if (overlay) *overlay = ScannedOverlay{};
    QM_TRY_ASSIGN(const bool sound, Scan(copy, OverlayTexts::kNone, overlay, &digests).run(use_index));
    if (sound) return digests;
  }
  return Error::msg("the stat index could not be rebuilt");
}

namespace {

// Writes the index again with `tree` and `base` in place of what it held for
// those files; false when the old one turned out damaged part way.
bool merge_written(const fs::path& root, bool use_index, const std::vector<WrittenFile>& tree,
                   const std::vector<WrittenFile>& base, uint64_t time) {
  std::optional<IndexReader> old;
  if (use_index) old.emplace(root / kWorkingCopyDir / kIndexFile);
  IndexReader* reader = old && old->usable() ? &*old : nullptr;
  const uint64_t old_time = reader ? reader->time() : 0;
  const bool verdicts = reader && reader->same_build();
  IndexWriter writer(root, time);
  if (!writer.ok()) return true;
  auto t = tree.begin();
  auto b = base.begin();
  for (;;) {
    const Entry* recorded = reader ? reader->current() : nullptr;
    std::optional<std::string_view> path;
    auto consider = [&](std::string_view p) {
      if (!path || p < *path) path = p;
    };
    if (recorded) consider(recorded->path);
    if (t != tree.end()) consider(t->path);
    if (b != base.end()) consider(b->path);
    if (!path) break;
    Entry next;
    next.path = std::string(*path);
    if (recorded && recorded->path == *path) {
      // Only what the old time vouched for is carried over to the new one.
      if (recorded->work && settled(recorded->work->stat, old_time)) {
        next.work = recorded->work;
        if (verdicts) next.verdict = recorded->verdict;
      }
      if (recorded->base && settled(recorded->base->stat, old_time)) next.base = recorded->base;
      uint64_t skipped = 0;
      reader->seek(next.path + '\x01', skipped);  // past this entry
    }
    auto apply = [&](const WrittenFile& file, std::optional<FileState>& side) {
      if (file.stat) {
        side = FileState{*file.stat, file.digest};
      } else {
        side.reset();
      }
    };
    if (t != tree.end() && t->path == *path) {
      const std::optional<ContentDigest> before =
          next.work ? std::optional<ContentDigest>(next.work->digest) : std::nullopt;
      apply(*t, next.work);
      if (!next.work || before != next.work->digest) next.verdict = Verdict{};
      ++t;
    }
    if (b != base.end() && b->path == *path) {
      apply(*b, next.base);
      ++b;
    }
    if (!next.work) next.verdict = Verdict{};
    if (next.work || next.base) writer.add(next);
  }
  if (reader) {
    uint64_t skipped = 0;
    if (!reader->finish(skipped)) return false;
  }
  writer.commit();
  return true;
}

}  // namespace

void record_written_files(const fs::path& root, std::vector<WrittenFile> tree, std::vector<WrittenFile> base,
                          uint64_t since_ns) {
  auto by_path = [](const WrittenFile& a, const WrittenFile& b) { return a.path < b.path; };
  // The last word on a path is the last file written there.
  auto last_of_each = [&](std::vector<WrittenFile>& files) {
    std::stable_sort(files.begin(), files.end(), by_path);
    std::vector<WrittenFile> kept;
    for (auto& file : files) {
      if (!kept.empty() && kept.back().path == file.path) {
        kept.back() = std::move(file);
      } else {
        kept.push_back(std::move(file));
      }
    }
    files = std::move(kept);
  };
  last_of_each(tree);
  last_of_each(base);
  const uint64_t time = since_ns;
  if (!merge_written(root, true, tree, base, time)) merge_written(root, false, tree, base, time);
}

}  // namespace qm
