// Bodies of the fleet listings and host commands: hosts, host show, host
// label, host forget, agents, agents summary, placements and releases.
#pragma once

#include "qm-commands/cli.h"
#include "qm-commands/cmds/fleet_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// Every page of the hosts the selector (checked before any request, sent as
// typed), the kind and the order choose; one table.
Status run_hosts(const HostsArgs& args, CommandContext& ctx);
Status run_host_show(const host_cmd::Show& args, CommandContext& ctx);
// Every label text is checked before the one request is sent.
Status run_host_label(const host_cmd::Label& args, CommandContext& ctx);
Status run_host_forget(const host_cmd::Forget& args, CommandContext& ctx);
Status run_agents(const AgentsArgs& args, CommandContext& ctx);
Status run_agents_summary(const agents_cmd::Summary& args, CommandContext& ctx);
Status run_placements(const cli::Placements& args, CommandContext& ctx);
Status run_releases(const cli::Releases& args, CommandContext& ctx);

}  // namespace qm
