// `mib`: the numeric OIDs of the objects of local MIB files, as a table or
// JSON, or the Telegraf inputs.snmp options of chosen objects.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "qm-commands/context.h"
#include "qm-commands/output.h"
#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-mib/mib_set.h"

namespace qm {

// The options of `mib`: numeric OIDs of MIB files, optionally as
// inputs.snmp options. Their arguments are bound to these fields in the
// family's table (tools_commands.cpp).
struct MibArgs {
  std::vector<std::string> objects{};
  bool telegraf = false;
  std::string instance{};
  std::vector<std::filesystem::path> files{};
  bool operator==(const MibArgs&) const = default;
};

Status run_mib(const MibArgs& args, CommandContext& ctx);

// The error of a file that cannot be read: "{path}: {I/O message}".
Error mib_file_context(const std::filesystem::path& path, const Error& io_error);

// The objects of `set` named by `names` with everything below them, in
// object order, each once (every object for no names); or the names that
// match no object, in the given order.
using MibSelection = std::variant<std::vector<const MibObject*>, std::vector<std::string>>;
MibSelection select_mib_objects(const MibSet& set, const std::vector<std::string>& names);

// NAME, OID, KIND, SYNTAX, ACCESS and UNITS of each object.
std::vector<TableRow> mib_object_rows(const std::vector<const MibObject*>& objects);

Json mib_object_to_value(const MibObject& object);
Json mib_unresolved_to_value(const MibUnresolved& entry);

// The whole `-o json` document, a line end after it: `modules`, `objects`
// (the selection), `telegraf` when given and `unresolved`, in the bytes
// print_json writes for the same document built of the values above.
std::string mib_json_document(const MibSet& set, const std::vector<const MibObject*>& selection,
                              const std::string* telegraf);

}  // namespace qm
