// The TOML side of the importers: which values have a TOML form, and the
// plain text of a document, written when the local check refuses the
// canonical one. A date-time travels through the value tree as an object
// holding only "$__toml_private_datetime" and is written unquoted again.
#pragma once

#include <optional>
#include <string>

#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// A JSON value as TOML holds it: nulls left out (in arrays and tables too),
// unsigned numbers above the signed 64-bit range as the nearest float.
// Nothing for a null.
std::optional<Json> json_value_to_toml(const Json& value);

// Checks that every value has a TOML form: no null, integers within signed
// 64 bits, date-time objects holding a date-time text. The error is "not
// representable as TOML" over the reason.
Status check_toml_representable(const Json& value);

// Whether the value is a TOML table: an object that does not stand for a
// date-time.
bool is_toml_table(const Json& value);

// The inline TOML text of a value, as written right of '=': date-times
// unquoted, arrays as [a, b], tables as { k = v }.
std::string toml_inline_text(const Json& value);

// The TOML text of a table whose values all have a TOML form: the entries
// that are not tables first, then each table under its own header, arrays
// inline.
std::string write_plain_toml(const Json& table);

}  // namespace qm
