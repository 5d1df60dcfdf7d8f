// Bodies of the fleet listings and host commands: hosts, host show, host
// label, host forget, agents, agents summary, placements and releases.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qm-commands/cmds/fleet_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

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
Status run_host_show(const host_cmd::Show& args, CommandContext& ctx);
// Every label text is checked before the one request is sent.
Status run_host_label(const host_cmd::Label& args, CommandContext& ctx);
Status run_host_forget(const host_cmd::Forget& args, CommandContext& ctx);
Status run_agents(const AgentsArgs& args, CommandContext& ctx);
Status run_agents_summary(const agents_cmd::Summary& args, CommandContext& ctx);
Status run_placements(CommandContext& ctx);
Status run_releases(CommandContext& ctx);

}  // namespace qm
