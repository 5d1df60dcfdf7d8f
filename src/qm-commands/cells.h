// Cells the list views share: agent rows, selector cells and impact group
// cells.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/json.h"

namespace qm {

// HOST, KIND, VERSION, HEALTH, SYNC, DESIRED, APPLIED, FLAGS of one agent.
std::vector<std::string> agent_row_cells(const Json& agent);
// The members of an agent that agent_row_cells reads.
std::span<const std::string_view> agent_row_members();
// The compact JSON of a selector table that selects something, "(all hosts)"
// for one that selects everything, value_text of anything that is no selector.
std::string selector_cell_text(const Json& value);
// value_text of each named label inside the item's `key` object.
std::vector<std::string> group_key_cells(const std::vector<std::string>& label_names, const Json& item);
// The table of an answer's `groups`: one column per group key (its name
// upper-cased), then COUNT.
std::string render_group_counts(const std::vector<std::string>& label_names, const Json& answer);

}  // namespace qm
