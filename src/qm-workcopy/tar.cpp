#include "qm-workcopy/tar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "qm-core/text.h"

namespace qm {
namespace {

constexpr size_t kBlock = 512;
// An extension header (GNU long name, PAX records) holds a path and a few
// attributes; anything larger is no archive the service would send.
constexpr uint64_t kMaxExtensionBytes = 1 << 20;

std::string_view field(const std::string& header, size_t offset, size_t width) {
  std::string_view text(header.data() + offset, width);
  return text.substr(0, text.find('\0'));
}

// An octal number padded with blanks or NULs, or a base-256 number (first
// byte's high bit set) as GNU tar writes large sizes.
std::optional<uint64_t> numeric_field(const std::string& header, size_t offset, size_t width) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(header.data() + offset);
  if (bytes[0] & 0x80) {
    if (bytes[0] != 0x80) return std::nullopt;  // negative, or too large
    uint64_t value = 0;
    for (size_t i = 1; i < width; ++i) {
      if (value >> 56) return std::nullopt;
      value = (value << 8) | bytes[i];
    }
    return value;
  }
  size_t i = 0;
  while (i < width && bytes[i] == ' ') ++i;
  uint64_t value = 0;
  bool digits = false;
  for (; i < width && bytes[i] >= '0' && bytes[i] <= '7'; ++i) {
    if (value >> 61) return std::nullopt;
    value = value * 8 + (bytes[i] - '0');
    digits = true;
  }
  for (; i < width; ++i)
    if (bytes[i] != ' ' && bytes[i] != '\0') return std::nullopt;
  if (!digits) return std::nullopt;
  return value;
}

bool checksum_matches(const std::string& header) {
  auto stored = numeric_field(header, 148, 8);
  if (!stored) return false;
  uint64_t unsigned_sum = 0;
  int64_t signed_sum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    const bool in_field = i >= 148 && i < 156;
    const unsigned char c = in_field ? ' ' : static_cast<unsigned char>(header[i]);
    unsigned_sum += c;
    signed_sum += static_cast<signed char>(c);
  }
  return *stored == unsigned_sum || static_cast<int64_t>(*stored) == signed_sum;
}

// The "path" of PAX records "LEN key=value\n"; none when absent.
Result<std::optional<std::string>> pax_path(std::string_view records) {
  std::optional<std::string> path;
  while (!records.empty()) {
    size_t space = records.find(' ');
    size_t length = 0;
    bool ok = space != std::string_view::npos && space > 0;
    for (size_t i = 0; ok && i < space; ++i) {
      ok = records[i] >= '0' && records[i] <= '9' && length < kMaxExtensionBytes;
      length = length * 10 + (records[i] - '0');
    }
    if (!ok || length <= space + 1 || length > records.size() || records[length - 1] != '\n')
      return Error::msg("invalid PAX extended header");
    std::string_view record = records.substr(space + 1, length - space - 2);
    size_t eq = record.find('=');
    if (eq == std::string_view::npos) return Error::msg("invalid PAX extended header");
    if (record.substr(0, eq) == "path") path = std::string(record.substr(eq + 1));
    records.remove_prefix(length);
  }
  return path;
}

}  // namespace

TarReader::TarReader(TarSource source, uint64_t max_entries) : source_(std::move(source)), max_entries_(max_entries) {}

Status TarReader::read_exact(std::string& out, size_t count, const char* what) {
  const size_t before = out.size();
  QM_TRY_ASSIGN(size_t got, source_(out, count));
  if (got != count || out.size() != before + count) return Error::msg(fmt::format("truncated tar archive ({})", what));
  return {};
}

Status TarReader::skip_content() {
  std::string scratch;
  uint64_t left = pending_ + padding_;
  while (left > 0) {
    scratch.clear();
    const size_t step = static_cast<size_t>(std::min<uint64_t>(left, 64 * 1024));
    QM_TRY(read_exact(scratch, step, "entry content"));
    left -= step;
  }
  pending_ = padding_ = 0;
  return {};
}

Result<std::string> TarReader::read_content() {
  std::string content;
  content.reserve(static_cast<size_t>(std::min<uint64_t>(pending_, 16u << 20)));
  QM_TRY(read_exact(content, static_cast<size_t>(pending_), "entry content"));
  pending_ = 0;
  std::string padding;
  QM_TRY(read_exact(padding, static_cast<size_t>(padding_), "entry padding"));
  padding_ = 0;
  return content;
}

Result<std::string> TarReader::read_extension(uint64_t size) {
  if (size > kMaxExtensionBytes)
    return Error::msg(fmt::format("tar extension header of {} bytes, the limit is {}", size, kMaxExtensionBytes));
  return read_content();
}

Result<std::optional<TarEntry>> TarReader::next() {
  QM_TRY(skip_content());
  std::optional<std::string> long_name;
  std::optional<std::string> pax_name;
  for (;;) {
    std::string header;
    QM_TRY_ASSIGN(size_t got, source_(header, kBlock));
    if (got == 0) return std::optional<TarEntry>();  // the stream ends at a block boundary
    if (got != kBlock) return Error::msg("truncated tar archive (header)");
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) return std::optional<TarEntry>();
    if (!checksum_matches(header)) return Error::msg("invalid tar header checksum");
    if (++entries_ > max_entries_)
      return Error::msg(fmt::format("the archive holds more than {} entries, the limit", max_entries_));
    auto size = numeric_field(header, 124, 12);
    if (!size) return Error::msg("invalid tar header size");
    pending_ = *size;
    padding_ = (kBlock - *size % kBlock) % kBlock;

    const char type = header[156];
    if (type == 'L') {
      QM_TRY_ASSIGN(std::string name, read_extension(*size));
      long_name = name.substr(0, name.find('\0'));
      continue;
    }
    if (type == 'x') {
      QM_TRY_ASSIGN(std::string records, read_extension(*size));
      QM_TRY_ASSIGN(std::optional<std::string> path, pax_path(records));
      if (path) pax_name = std::move(path);
      continue;
    }
    if (type == 'K' || type == 'g') {
      QM_TRY(skip_content());
      continue;
    }

    TarEntry entry;
    entry.type = type;
    entry.size = *size;
    if (pax_name) {
      entry.path = std::move(*pax_name);
    } else if (long_name) {
      entry.path = std::move(*long_name);
    } else {
      const std::string_view name = field(header, 0, 100);
      // Only POSIX ustar ("ustar\0" "00") keeps a prefix; GNU tar uses those bytes otherwise.
      const bool ustar = std::memcmp(header.data() + 257, "ustar\0", 6) == 0;
      const std::string_view prefix = ustar ? field(header, 345, 155) : std::string_view();
      entry.path = prefix.empty() ? std::string(name) : fmt::format("{}/{}", prefix, name);
    }
    return std::optional<TarEntry>(std::move(entry));
  }
}

}  // namespace qm
