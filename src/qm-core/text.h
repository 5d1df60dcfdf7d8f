// Text helpers shared by every message that shows user input: the quoted
// form, Unicode white-space trimming, character counts, and the pieces of the
// fixed reading-error messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm-core/json.h"

namespace qm {

// The text between double quotes, with \" \\ \t \r \n \0 escaped and every
// other non-printable character written as \u{hex}.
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
// The unexpected value of a reading error: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string unexpected_value(const Json& value);
// "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
std::string format_name_list(const std::vector<std::string>& names);

}  // namespace qm
