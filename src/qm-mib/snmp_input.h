// The Telegraf inputs.snmp options of chosen MIB objects, as TOML addressed
// to an instance's `options` table in a Layer document: scalars as fields
// polled at ".0", tables with their columns as table fields.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qm-mib/mib_set.h"

namespace qm {

// The text, or the given names (in order, repeats kept) that name no object.
using SnmpInputResult = std::variant<std::string, std::vector<std::string>>;

// `names` are the chosen objects (tables, rows, columns, scalars or nodes
// over them); `instance` is the instance key ("inputs.snmp").
SnmpInputResult render_snmp_input(const MibSet& set, const std::vector<std::string>& names, std::string_view instance);

// The text as a JSON string literal with lower-case \u escapes, which is also
// a TOML basic string: the quote, the backslash, C0 controls and DEL are
// escaped; everything else, non-ASCII included, stays as it is.
std::string json_quote(std::string_view text);
// The escape of one byte within such a literal, appended to `out`: the
// quote, the backslash and C0 controls, and DEL when `escape_del` (TOML
// does not allow it raw; JSON does). Any other byte is appended unchanged.
void append_json_escaped_byte(std::string& out, unsigned char b, bool escape_del);

}  // namespace qm
