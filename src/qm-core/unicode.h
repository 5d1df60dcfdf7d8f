// Unicode character properties the readers of outside text need (MIB files,
// journey scripts), from tables generated from ICU for one Unicode version,
// so every reader agrees on what a character is (scripts/unicode/ rebuilds
// them). Decoding UTF-8 is decode_utf8 in qm-core/text.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace qm {

// An inclusive range of code points; property tables are sorted arrays of
// them, without overlaps.
struct UnicodeRange {
  char32_t low;
  char32_t high;
};

// Whether a code point lies in one of the ranges of a sorted table.
template <size_t N>
constexpr bool in_unicode_ranges(const UnicodeRange (&table)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t value, const UnicodeRange& r) { return value < r.low; });
  return it != std::begin(table) && c <= std::prev(it)->high;
}

// The White_Space property: the C0 spacing controls, NEL, the space
// separators and the line and paragraph separators (not U+180E, which left
// the set in Unicode 6.3, nor the zero-width characters).
bool is_unicode_white_space(char32_t c);
// The Alphabetic property (letters, letter numbers and Other_Alphabetic
// marks).
bool is_unicode_alphabetic(char32_t c);
// A number of any kind: general categories Nd, Nl and No.
bool is_unicode_numeric(char32_t c);

// The full lower-case mapping of a character in the root locale, appended as
// UTF-8: U+0130 gives "i" and a combining dot above. The final-sigma rule,
// which depends on the neighbouring characters, is not applied.
void append_unicode_lowercase(std::string& out, char32_t c);
// A UTF-8 text with every character mapped so (ill-formed bytes read as
// U+FFFD).
std::string unicode_lowercase(std::string_view text);
// The full upper-case mapping likewise: U+00DF gives "SS".
void append_unicode_uppercase(std::string& out, char32_t c);
std::string unicode_uppercase(std::string_view text);

}  // namespace qm
