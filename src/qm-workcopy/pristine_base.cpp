#include "qm-workcopy/pristine_base.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>

#include "qm-core/text.h"
#include "qm-workcopy/fd.h"
#include "qm-workcopy/spec_file.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPackHeader = "quillctl base 1\n";
// Far above any base (an archive inflates to at most 1 GiB).
constexpr uint64_t kMaxPackBytes = uint64_t(2) << 30;

uint64_t nanoseconds(const timespec& t) {
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// The number at the start of `text` up to `stop`, both of which it consumes.
bool take_number(std::string_view& text, char stop, uint64_t& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != stop) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()) + 1);
  return true;
}

// One index line: the size and the path.
bool take_entry(std::string_view& text, uint64_t& size, std::string_view& path) {
  if (!take_number(text, ' ', size)) return false;
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  path = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

Error reading(const fs::path& path, Error error) { return std::move(error).context("reading " + path.string()); }

// A pack mapped read-only, unmapped when it goes.
struct Mapping {
  const char* data = nullptr;
  size_t size = 0;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data) ::munmap(const_cast<char*>(data), size);
  }
};

}  // namespace

std::string base_pack_index(const std::vector<std::pair<std::string_view, std::string_view>>& files) {
  std::string text(kPackHeader);
  fmt::format_to(std::back_inserter(text), "{}\n", files.size());
  for (const auto& [path, content] : files) fmt::format_to(std::back_inserter(text), "{} {}\n", content.size(), path);
  return text;
}

Result<BasePackLayout> check_base_pack(std::string_view whole) {
  std::string_view text = whole;
  if (!text.starts_with(kPackHeader)) return Error::msg("it does not start as a pristine base does");
  text.remove_prefix(kPackHeader.size());
  BasePackLayout layout;
  if (!take_number(text, '\n', layout.count) || layout.count > text.size())
    return Error::msg("its file count is damaged");
  layout.index_start = whole.size() - text.size();
  uint64_t total = 0;
  std::string_view last;
  for (uint64_t i = 0; i < layout.count; ++i) {
    uint64_t size = 0;
    std::string_view path;
    if (!take_entry(text, size, path) || !is_valid_spec_path(path) || (i > 0 && !(last < path)))
      return Error::msg("its index is damaged");
    if (size > whole.size()) return Error::msg("it is shorter than its index says");
    total += size;
    last = path;
  }
  layout.contents_start = whole.size() - text.size();
  if (total > text.size()) return Error::msg("it is shorter than its index says");
  layout.end = layout.contents_start + total;
  return layout;
}

struct BaseWalk::State {
  fs::path root;
  bool started = false;
  bool packed = false;
  // The older layout.
  std::optional<SpecTreeWalk> tree;
  // A pack.
  Mapping map;
  std::string_view index;  // the index lines not yet walked
  uint64_t offset = 0;     // of the next content
  std::string path;
  std::string_view content;
  SpecFileStat stat;
  SpecFileStat shared;

  fs::path pack_path() const { return root / kWorkingCopyDir / kBasePackFile; }

  Status open() {
    started = true;
    const fs::path where = pack_path();
    int raw;
    do {
      raw = ::open(where.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
      if (errno != ENOENT) return reading(where, Error::io(errno));
      tree.emplace(base_directory(root));
      return {};
    }
    packed = true;
    Fd fd(raw);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return reading(where, Error::io(errno));
    if (!S_ISREG(st.st_mode)) return reading(where, Error::msg("not a regular file"));
    if (static_cast<uint64_t>(st.st_size) > kMaxPackBytes)
      return reading(where, Error::msg("larger than any pristine base"));
    shared = SpecFileStat{0, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), static_cast<uint64_t>(st.st_ino),
                          static_cast<uint64_t>(st.st_dev)};
    if (st.st_size > 0) {
      void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
      if (data == MAP_FAILED) return reading(where, Error::io(errno));
      map.data = static_cast<const char*>(data);
      map.size = static_cast<size_t>(st.st_size);
    }
    const std::string_view whole(map.data ? map.data : "", map.size);
    auto layout = check_base_pack(whole);
    if (!layout.ok())
      return Error::msg(
          fmt::format("reading {}: the pristine base is damaged ({}); pull the revision again into a new directory",
                      where.string(), layout.error().display_alternate()));
    index = whole.substr(layout->index_start, layout->contents_start - layout->index_start);
    offset = layout->contents_start;
    // The index is read through, the contents only where a file is looked
    // at: no pages around it mapped in with each (a diff of 1,000 files of
    // 100,000 held 68 MiB of the pack so, 17 MiB without).
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t contents = static_cast<size_t>(layout->contents_start) / page * page;
    if (map.size > contents) ::madvise(const_cast<char*>(map.data) + contents, map.size - contents, MADV_RANDOM);
    return {};
  }
};

BaseWalk::BaseWalk(const fs::path& root) : state_(std::make_unique<State>()) { state_->root = root; }
BaseWalk::BaseWalk(BaseWalk&&) noexcept = default;
BaseWalk& BaseWalk::operator=(BaseWalk&&) noexcept = default;
BaseWalk::~BaseWalk() = default;

Result<bool> BaseWalk::next() {
  State& s = *state_;
  if (!s.started) QM_TRY(s.open());
  if (s.tree) {
    QM_TRY_ASSIGN(bool more, s.tree->next());
    if (!more) return false;
    s.path = s.tree->path();
    s.stat = s.tree->stat();
    return true;
  }
  if (s.index.empty()) return false;
  uint64_t size = 0;
  std::string_view path;
  take_entry(s.index, size, path);  // checked when the pack was opened
  s.path.assign(path);
  s.content = std::string_view(s.map.data + s.offset, static_cast<size_t>(size));
  s.offset += size;
  s.stat = s.shared;
  s.stat.size = size;
  return true;
}

const std::string& BaseWalk::path() const { return state_->path; }
const SpecFileStat& BaseWalk::stat() const { return state_->stat; }
bool BaseWalk::packed() const { return state_->packed; }

Result<std::string> BaseWalk::text() const {
  const State& s = *state_;
  if (s.tree) return read_spec_file(s.tree->file());
  if (!is_valid_utf8(s.content))
    return reading(s.pack_path(), Error::of(IoError(EILSEQ, fmt::format("{} did not contain valid UTF-8", s.path))));
  return std::string(s.content);
}

}  // namespace qm
