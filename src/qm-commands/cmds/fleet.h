// The fleet listings and host commands: hosts, host show, host label, host
// forget, agents, agents summary, placements and releases; their options
// and bodies (the commands on one agent are in agent.h, enroll in
// enroll.h). Selectors and labels are passed on unchecked: the bodies
// check them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// `hosts [--selector S] [--kind K] [--sort [-]FIELD]`; --kind is a host kind
// as free text.
struct HostsArgs {
  std::optional<std::string> selector;
  std::optional<std::string> kind;
  std::optional<std::string> sort;
  bool operator==(const HostsArgs&) const = default;
};

namespace host_cmd {
// `show` and `forget`: one host by name.
struct Ref {
  std::string host;
  bool operator==(const Ref&) const = default;
};
// KEY=VALUE sets, KEY- removes; checked by the command body.
struct Label {
  std::string host;
  std::vector<std::string> labels;
  bool operator==(const Label&) const = default;
};
}  // namespace host_cmd

// The listing filter of `agents`.
struct AgentFilter {
  std::optional<std::string> selector;
  std::optional<AgentKind> kind;
  std::optional<std::string> health;
  std::optional<std::string> sync;
  std::optional<std::string> version;
  bool operator==(const AgentFilter&) const = default;
};

// `agents` lists; `agents summary` (given before any option) counts.
struct AgentsArgs {
  AgentFilter filter;
  std::optional<std::string> sort;
  bool operator==(const AgentsArgs&) const = default;
};

namespace agents_cmd {
// `agents summary --by a,b --by c`: the group keys in order.
struct Summary {
  std::vector<std::string> by;
  std::optional<std::string> selector;
  std::optional<AgentKind> kind;
  bool operator==(const Summary&) const = default;
};
}  // namespace agents_cmd

// One change of `host label`: set the label to `value`, or remove it.
struct LabelChange {
  std::string key;
  std::optional<std::string> value;  // none: remove

  bool operator==(const LabelChange&) const = default;
};

// Reads the label texts of `host label` in order: a text holding '=' sets
// the label before the first '=' to the rest; otherwise a non-empty text
// ending in '-' removes the label named by the text without it; anything
// else is the usage error "expected KEY=VALUE or KEY-, got {}".
Result<std::vector<LabelChange>> parse_label_changes(const std::vector<std::string>& labels);

// Every page of the hosts the selector (checked before any request, sent as
// typed), the kind and the order choose; one table.
Status run_hosts(const HostsArgs& args, CommandContext& ctx);
Status run_host_show(const host_cmd::Ref& args, CommandContext& ctx);
// Every label text is checked before the one request is sent.
Status run_host_label(const host_cmd::Label& args, CommandContext& ctx);
Status run_host_forget(const host_cmd::Ref& args, CommandContext& ctx);
Status run_agents(const AgentsArgs& args, CommandContext& ctx);
Status run_agents_summary(const agents_cmd::Summary& args, CommandContext& ctx);
Status run_placements(CommandContext& ctx);
Status run_releases(CommandContext& ctx);

}  // namespace qm
