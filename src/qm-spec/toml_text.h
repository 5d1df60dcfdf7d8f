// The fixed TOML text of one value and of one key. Pure functions: equal
// input gives byte-equal text, so equal documents give equal files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm-core/ascii.h"
#include "qm-core/json.h"

namespace qm {

// A byte a bare TOML key may hold: ASCII letters, digits, "-" and "_".
constexpr bool is_toml_bare_key_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }

// The inline TOML text of a value: null as "", arrays as [a, b], objects as
// { k = v } with keys in byte order.
std::string write_toml_value(const Json& value);
// A key as written before " = " or inside a table header: bare when it is
// made of ASCII letters, digits, "-" and "_" only, else a basic string.
std::string toml_key_text(std::string_view key);
// The text as a TOML basic string, quotes included.
std::string quote_basic_string(std::string_view text);
// The text as a TOML string value: a multi-line literal string when it holds
// a line feed and can be written that way, else a basic string.
std::string write_toml_string(std::string_view text);
// The shortest text that reads back to the same double: plain decimal for
// zero and 1e-4 <= |x| < 1e16, else exponent form (1e16, 2.5e-5).
std::string toml_float_text(double value);
// One "key = value" text per entry of an object, in key order.
std::vector<std::string> render_inline_table_entries(const Json& object);

}  // namespace qm
