// The written names of agent kinds and spec kinds, and the rules the
// working-copy checks apply to object names, owners and label values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm-core/result.h"

namespace qm {

enum class AgentKind { Telegraf, ElasticAgent, QuillmarshAgent, Vector };

enum class SpecKind {
  Layer,
  Bundle,
  Route,
  Secret,
  Journey,
  RolloutPolicy,
  ApprovalPolicy,
  Settings,
  Placement,
};

// Exact, case-sensitive names: "telegraf", "elastic-agent",
// "quillmarsh-agent", "vector"; else "unknown AgentKind \"...\"".
Result<AgentKind> parse_agent_kind(std::string_view text);
std::string_view fmt_agent_kind(AgentKind kind);
// Every agent kind's name, in declaration order.
const std::vector<std::string>& agent_kind_texts();

// "Layer", "Bundle", ...; else "unknown SpecKind \"...\"".
Result<SpecKind> parse_spec_kind(std::string_view text);
std::string_view fmt_spec_kind(SpecKind kind);
const std::vector<std::string>& spec_kind_texts();

// A Secret name: ASCII letters, digits and "_", any length but empty.
// Every other kind: 1 to 253 bytes of a-z 0-9 - ., first and last a
// lowercase letter or a digit.
bool is_valid_object_name(SpecKind kind, std::string_view name);
// A team slug: 1 to 63 bytes of a-z 0-9 -, the first not "-".
bool is_valid_owner(std::string_view owner);
// At most 256 characters, none of them a C0 or C1 control or DEL.
bool is_valid_label_value(std::string_view value);

}  // namespace qm
