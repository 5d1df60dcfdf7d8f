// The fixed TOML text of one value and of one key. Pure functions: equal
// input gives byte-equal text, so equal documents give equal files.
#pragma once

#include <string>
#include <string_view>

#include "qm-core/json.h"

namespace qm {

// The inline TOML text of a value.
std::string write_toml_value(const Json& value);
// A key as written before " = " or inside a table header.
std::string toml_key_text(std::string_view key);
// The text as a TOML basic string, quotes included.
std::string quote_basic_string(std::string_view text);
// The text as a TOML string value (multi-line literal or basic).
std::string write_toml_string(std::string_view text);
std::string toml_float_text(double value);

}  // namespace qm
