#include "qm-commands/cells.h"
#include "qm-core/json.h"

#include "qm-commands/output.h"
#include "qm-core/selector.h"
#include "qm-core/unicode.h"

namespace qm {
namespace {

bool is_true(const Json& item, const char* key) {
  const Json* value = json_member(item, key);
  return value && value->is_boolean() && value->get<bool>();
}

// "r{revision}" of a desired or applied object; "-" unless the revision is a
// signed 64-bit integer.
std::string revision_cell(const Json& agent, const char* key) {
  const Json* state = json_member(agent, key);
  const Json* revision = state ? json_member(*state, "revision") : nullptr;
  if (!revision) return "-";
  if (revision->is_number_integer() && !revision->is_number_unsigned())
    return "r" + std::to_string(revision->get<int64_t>());
  if (revision->is_number_unsigned() && revision->get<uint64_t>() <= uint64_t(INT64_MAX))
    return "r" + std::to_string(revision->get<uint64_t>());
  return "-";
}

}  // namespace

std::vector<std::string> agent_row_cells(const Json& agent) {
  std::string sync = cell_text(agent, "sync");
  if (const Json* reason = json_member(agent, "sync_reason"); reason && reason->is_string())
    sync += " (" + reason->get<std::string>() + ")";
  std::string flags;
  if (is_true(agent, "pending_approval")) flags = "pending-approval";
  if (is_true(agent, "quarantined")) flags += flags.empty() ? "quarantined" : ",quarantined";
  if (flags.empty()) flags = "-";
  return {cell_text(agent, "host_name"),
          cell_text(agent, "kind"),
          cell_text(agent, "version"),
          cell_text(agent, "health"),
          sync,
          revision_cell(agent, "desired"),
          revision_cell(agent, "applied"),
          flags};
}

std::span<const std::string_view> agent_row_members() {
  static constexpr std::string_view kMembers[] = {"host_name", "kind",        "version",          "health",
                                                  "sync",      "sync_reason", "pending_approval", "quarantined",
                                                  "desired",   "applied"};
  return kMembers;
}

std::string selector_cell_text(const Json& value) {
  auto selector = selector_from_value(value);
  if (!selector.ok()) return value_text(value);
  if (selector->empty()) return "(all hosts)";
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::string> group_key_cells(const std::vector<std::string>& label_names, const Json& item) {
  const Json* key = json_member(item, "key");
  std::vector<std::string> cells;
  cells.reserve(label_names.size());
  for (const auto& name : label_names) {
    const Json* label = key ? json_member(*key, name.c_str()) : nullptr;
    cells.push_back(label ? value_text(*label) : "-");
  }
  return cells;
}

std::string render_group_counts(const std::vector<std::string>& label_names, const Json& answer) {
  std::vector<std::string> headers;
  headers.reserve(label_names.size() + 1);
  for (const std::string& name : label_names) headers.push_back(unicode_uppercase(name));
  headers.push_back("COUNT");
  std::vector<TableRow> rows;
  if (const Json* groups = json_member(answer, "groups"); groups && groups->is_array()) {
    for (const Json& group : *groups) {
      TableRow row = group_key_cells(label_names, group);
      row.push_back(cell_text(group, "count"));
      rows.push_back(std::move(row));
    }
  }
  return render_table(headers, rows);
}

}  // namespace qm
