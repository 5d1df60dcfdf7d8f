#include "qm-core/unicode.h"

#include "qm-core/text.h"

namespace qm {
namespace {

// Every stride-th code point from first to last lowers to itself plus delta.
struct LowerCaseRun {
  char32_t first;
  char32_t last;
  int32_t delta;
  int32_t stride;
};
// A character whose lower case is several characters (unused slots are 0).
struct LowerCaseSpecial {
  char32_t c;
  char32_t lower[3];
};

#include "qm-core/unicode_tables.inc"

}  // namespace

bool is_unicode_white_space(char32_t c) { return in_unicode_ranges(kWhiteSpace, c); }

bool is_unicode_alphabetic(char32_t c) { return in_unicode_ranges(kAlphabetic, c); }

bool is_unicode_numeric(char32_t c) { return in_unicode_ranges(kNumeric, c); }

void append_unicode_lowercase(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return;
  }
  for (const LowerCaseSpecial& special : kLowerCaseSpecials) {
    if (special.c != c) continue;
    for (char32_t lower : special.lower) {
      if (lower != 0) append_utf8(out, lower);
    }
    return;
  }
  auto it = std::upper_bound(std::begin(kLowerCaseRuns), std::end(kLowerCaseRuns), c,
                             [](char32_t value, const LowerCaseRun& run) { return value < run.first; });
  if (it != std::begin(kLowerCaseRuns)) {
    const LowerCaseRun& run = *std::prev(it);
    if (c <= run.last && (c - run.first) % static_cast<char32_t>(run.stride) == 0) {
      append_utf8(out, static_cast<char32_t>(static_cast<int64_t>(c) + run.delta));
      return;
    }
  }
  append_utf8(out, c);
}

std::string unicode_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char ch = decode_utf8(text, pos);
    append_unicode_lowercase(out, ch.value);
    pos += ch.length;
  }
  return out;
}

}  // namespace qm
