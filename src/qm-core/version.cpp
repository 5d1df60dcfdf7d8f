#include "qm-core/version.h"

#include "qm-core/ascii.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qm {
namespace {

// A strict version, as views into the text it was parsed from.
struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string_view> pre;
  std::vector<std::string_view> build;
};

bool is_identifier_char(char c) { return is_ascii_alnum(c) || c == '-'; }

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_ascii_digit); }

// A decimal number without leading zeros that fits 64 bits.
bool parse_number(std::string_view s, uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  uint64_t value = 0;
  for (char c : s) {
    auto digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// Dot-separated non-empty identifiers; numeric pre-release identifiers may not
// have leading zeros.
bool parse_identifiers(std::string_view s, bool pre_release, std::vector<std::string_view>& out) {
  if (s.empty()) return false;
  for (;;) {
    size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    out.push_back(id);
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

bool parse_version(std::string_view text, Version& v) {
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  size_t dot1 = core.find('.');
  if (dot1 == std::string_view::npos) return false;
  size_t dot2 = core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return false;
  if (!parse_number(core.substr(0, dot1), v.major) || !parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_number(core.substr(dot2 + 1), v.patch)) {
    return false;
  }
  if (has_pre && !parse_identifiers(pre, true, v.pre)) return false;
  if (has_build && !parse_identifiers(build, false, v.build)) return false;
  return true;
}

int compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Digit strings by numeric value, without overflow: drop leading zeros, then
// the shorter one is smaller, equal lengths by bytes.
int compare_numeric(std::string_view a, std::string_view b) {
  std::string_view sa = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  std::string_view sb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
  return compare_bytes(sa, sb);
}

int compare_pre_identifier(std::string_view a, std::string_view b) {
  bool na = all_digits(a);
  bool nb = all_digits(b);
  if (na && nb) return compare_numeric(a, b);
  if (na != nb) return na ? -1 : 1;
  return compare_bytes(a, b);
}

int compare_build_identifier(std::string_view a, std::string_view b) {
  bool na = all_digits(a);
  bool nb = all_digits(b);
  if (na && nb) {
    if (int c = compare_numeric(a, b)) return c;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
  }
  if (na != nb) return na ? -1 : 1;
  return compare_bytes(a, b);
}

template <class IdCompare>
int compare_identifier_lists(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                             IdCompare compare) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (int c = compare(a[i], b[i])) return c;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_u64(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compare_parsed(const Version& a, const Version& b) {
  if (int c = compare_u64(a.major, b.major)) return c;
  if (int c = compare_u64(a.minor, b.minor)) return c;
  if (int c = compare_u64(a.patch, b.patch)) return c;
  // A release sorts after its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifier_lists(a.pre, b.pre, compare_pre_identifier)) return c;
  // Unlike SemVer precedence, build metadata takes part; none sorts first.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifier_lists(a.build, b.build, compare_build_identifier);
}

}  // namespace

bool compare_versions(std::string_view a, std::string_view b) {
  Version va;
  Version vb;
  if (parse_version(a, va) && parse_version(b, vb)) return compare_parsed(va, vb) < 0;
  return a < b;  // std::string_view compares bytes as unsigned char
}

void sort_versions(std::vector<std::string>& versions) {
  struct Parsed {
    Version version;
    std::string* text;
  };
  std::vector<Parsed> parsed;
  std::vector<std::string*> other;
  for (auto& text : versions) {
    Version v;
    if (parse_version(text, v)) {
      parsed.push_back({std::move(v), &text});
    } else {
      other.push_back(&text);
    }
  }
  // Each run is sorted by an order that is total on its own kind of text.
  std::sort(parsed.begin(), parsed.end(),
            [](const Parsed& a, const Parsed& b) { return compare_parsed(a.version, b.version) < 0; });
  std::sort(other.begin(), other.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

  // Merge: between a version and another text the pairwise rule is byte order.
  std::vector<std::string> merged;
  merged.reserve(versions.size());
  size_t i = 0;
  size_t j = 0;
  while (i < parsed.size() && j < other.size()) {
    if (*other[j] < *parsed[i].text) {
      merged.push_back(std::move(*other[j++]));
    } else {
      merged.push_back(std::move(*parsed[i++].text));
    }
  }
  for (; i < parsed.size(); ++i) merged.push_back(std::move(*parsed[i].text));
  for (; j < other.size(); ++j) merged.push_back(std::move(*other[j]));
  versions = std::move(merged);
}

std::optional<std::string> max_version(const std::vector<std::string>& versions) {
  if (versions.empty()) return std::nullopt;
  std::vector<std::string> sorted = versions;
  sort_versions(sorted);
  return std::move(sorted.back());
}

}  // namespace qm
