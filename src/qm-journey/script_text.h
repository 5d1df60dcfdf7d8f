// How recorded texts enter a generated journey script. Every recorded text
// goes through one of these, so nothing a recording holds can end a string
// literal or a comment early and become code. (qm::json_quote of the MIB
// emitter writes TOML strings: it escapes DEL and leaves U+2028 alone.)
#pragma once

#include <string>
#include <string_view>

#include "qm-core/json.h"

namespace qm::script {

// The text as a JSON string literal: quotes, \" \\ \b \t \n \f \r, other C0
// controls as \u00XX, and the line and paragraph separators U+2028 and
// U+2029 as \u2028 and \u2029 (a JavaScript line terminator ends a // comment
// even though JSON allows it raw). Everything else as it is.
std::string json_quote(std::string_view text);

// A value as compact JSON (no insignificant white space), keys in sorted
// order, every string written by json_quote.
std::string compact_json(const Json& value);

// Text for the inside of a // comment: the control characters and the line
// terminators escaped as json_quote escapes them, quotes and backslashes as
// they are.
std::string comment_text(std::string_view text);

}  // namespace qm::script
