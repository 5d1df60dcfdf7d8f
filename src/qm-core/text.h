// Text helpers shared by every message that shows user input: the quoted
// form, Unicode white-space trimming, character counts, and the pieces of the
// fixed reading-error messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/ascii.h"
#include "qm-core/json.h"

namespace qm {

// The text between double quotes, with \" \\ \t \r \n \0 escaped and every
// other non-printable character, and every combining mark (a grapheme
// extender, which would join the quote or the previous escape), written as
// \u{hex}. Call it as qm::quoted with a std::string argument: argument-
// dependent lookup also finds std::quoted.
std::string quoted(std::string_view text);
// One character between single quotes, with the same escapes (a single quote
// escaped instead of a double quote).
std::string quoted_char(char32_t c);
// Whether a character is printable (not a control, format, separator other
// than the space, surrogate, private-use or unassigned character).
bool is_printable(char32_t c);
// The text without leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view text);
bool is_white_space(char32_t c);
// Number of Unicode scalar values of a UTF-8 text.
size_t scalar_count(std::string_view text);

// One character of a UTF-8 text and the bytes it takes. An ill-formed
// sequence reads as U+FFFD taking one byte, so a walk always moves on.
struct Utf8Char {
  char32_t value;
  size_t length;
};
// The character starting at byte `pos` (which must be inside the text).
Utf8Char decode_utf8(std::string_view text, size_t pos);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The text with each maximal ill-formed subsequence (the longest start of a
// well-formed sequence, or else one byte) replaced by one U+FFFD, as
// Unicode's "substitution of maximal subparts" and WHATWG decoders do:
// "\xE2\x82" is one U+FFFD, "\xC0\x80" two. Well-formed text is unchanged.
std::string lossy_utf8(std::string_view text);
// Appends the UTF-8 bytes of a character (a surrogate or a value above
// U+10FFFF appends U+FFFD).
void append_utf8(std::string& out, char32_t c);
// The shortest decimal digits that read back as a finite double, without
// sign or point, and the power of ten of the first digit: 1280.5 is
// {false, "12805", 3}, 0.001 is {false, "1", -3}.
struct ShortestDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};
ShortestDecimal shortest_decimal(double finite_value);
// Those digits written out in full without an exponent, with ".0" for a
// whole number: "-1280.5", "0.001", "100000000000000000000000.0".
std::string fixed_decimal_text(const ShortestDecimal& decimal);
// The unexpected value of a reading error: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string unexpected_value(const Json& value);
// The items with the separator between them.
std::string join(const std::vector<std::string>& items, std::string_view separator);
// ASCII letters lowered or raised; every other byte (UTF-8 included)
// unchanged. The one-byte forms are in ascii.h.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Whether two texts are equal with ASCII letters compared case-insensitively
// (header names, ids, enum words); no other case folding.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
// "`a`", "`a` or `b`", or "one of `a`, `b`, `c`" (empty for no names).
std::string format_name_list(const std::vector<std::string>& names);

}  // namespace qm
