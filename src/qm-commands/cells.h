// Cells and collections the list views share: agent rows, selector cells,
// impact group cells, and the overlay files sent with preview requests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qm-core/json.h"

namespace qm {

// The changed files of a working copy: spec path to the new text, or none
// for a deleted file. Ordered by path.
using WorkingChanges = std::map<std::string, std::optional<std::string>>;

// HOST, KIND, VERSION, HEALTH, SYNC, DESIRED, APPLIED, FLAGS of one agent.
std::vector<std::string> agent_row_cells(const Json& agent);
// The compact JSON of a selector table that selects something, "(all hosts)"
// for one that selects everything, value_text of anything that is no selector.
std::string selector_cell_text(const Json& value);
// value_text of each named label inside the item's `key` object.
std::vector<std::string> group_key_cells(const std::vector<std::string>& label_names, const Json& item);
// Appends {"path", "content"} per entry, content null for a deletion.
void overlay_files_to_value(const WorkingChanges& changes, Json::array_t& out);
// The overlay files as a list of JSON values, in path order.
Json::array_t overlay_files_json(const WorkingChanges& changes);

}  // namespace qm
