#include "qm-core/unicode.h"

#include "qm-core/text.h"

namespace qm {
namespace {

// Every stride-th code point from first to last maps to itself plus delta
// (the lower-case and the upper-case tables alike).
struct LowerCaseRun {
  char32_t first;
  char32_t last;
  int32_t delta;
  int32_t stride;
};
// A character whose lower (or upper) case is several characters (unused
// slots are 0).
struct LowerCaseSpecial {
  char32_t c;
  char32_t lower[3];
};

#include "qm-core/unicode_tables.inc"

}  // namespace

bool is_unicode_white_space(char32_t c) { return in_unicode_ranges(kWhiteSpace, c); }

bool is_unicode_alphabetic(char32_t c) { return in_unicode_ranges(kAlphabetic, c); }

bool is_unicode_numeric(char32_t c) { return in_unicode_ranges(kNumeric, c); }

namespace {

// One character through a run table and its list of longer mappings;
// characters in neither map to themselves.
template <size_t RunCount, size_t SpecialCount>
void append_case_mapped(std::string& out, char32_t c, const LowerCaseRun (&runs)[RunCount],
                        const LowerCaseSpecial (&specials)[SpecialCount]) {
  for (const LowerCaseSpecial& special : specials) {
    if (special.c != c) continue;
    for (char32_t mapped : special.lower) {
      if (mapped != 0) append_utf8(out, mapped);
    }
    return;
  }
  auto it = std::upper_bound(std::begin(runs), std::end(runs), c,
                             [](char32_t value, const LowerCaseRun& run) { return value < run.first; });
  if (it != std::begin(runs)) {
    const LowerCaseRun& run = *std::prev(it);
    if (c <= run.last && (c - run.first) % static_cast<char32_t>(run.stride) == 0) {
      append_utf8(out, static_cast<char32_t>(static_cast<int64_t>(c) + run.delta));
      return;
    }
  }
  append_utf8(out, c);
}

template <class AppendMapped>
std::string case_mapped(std::string_view text, AppendMapped append) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char ch = decode_utf8(text, pos);
    append(out, ch.value);
    pos += ch.length;
  }
  return out;
}

}  // namespace

void append_unicode_lowercase(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += ascii_lower(static_cast<char>(c));
    return;
  }
  append_case_mapped(out, c, kLowerCaseRuns, kLowerCaseSpecials);
}

std::string unicode_lowercase(std::string_view text) { return case_mapped(text, append_unicode_lowercase); }

void append_unicode_uppercase(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += ascii_upper(static_cast<char>(c));
    return;
  }
  append_case_mapped(out, c, kUpperCaseRuns, kUpperCaseSpecials);
}

std::string unicode_uppercase(std::string_view text) { return case_mapped(text, append_unicode_uppercase); }

}  // namespace qm
