#include "qm-commands/cli_values.h"

#include "qm-core/types.h"

namespace qm {

const std::vector<std::string>& output_format_names() {
  static const std::vector<std::string> names = {"table", "json"};
  return names;
}

const std::vector<std::string>& agent_kind_value_names() { return agent_kind_texts(); }

const std::vector<std::string>& enroll_agent_names() {
  static const std::vector<std::string> names = {"telegraf", "vector", "helper"};
  return names;
}

const std::vector<std::string>& review_decision_names() {
  static const std::vector<std::string> names = {"approve", "reject", "comment"};
  return names;
}

}  // namespace qm
