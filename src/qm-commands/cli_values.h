// The value enums written on the command line by name; the name lists are in
// declaration order (the order of help, errors and the registry).
#pragma once

#include <string>
#include <vector>

namespace qm {

enum class OutputFormat { Table, Json };
enum class EnrollAgent { Telegraf, Vector, Helper };
enum class ReviewDecision { Approve, Reject, Comment };
const std::vector<std::string>& output_format_names();
// The names of `AgentKind` (qm-core/types.h).
const std::vector<std::string>& agent_kind_value_names();
const std::vector<std::string>& enroll_agent_names();
const std::vector<std::string>& review_decision_names();

}  // namespace qm
