// Bodies of the commands on one agent of one host: show, config, logs,
// events, approve, quarantine, release, action, revoke-credential and
// forget (enroll has no host and lives in enroll.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qm-commands/cmds/fleet_args.h"
#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// "/api/v1/agents/{id}" of the agent object the host lookup chose. An agent
// without a text id is an error: an empty id would address the collection.
Result<std::string> agent_path(const Json& agent, std::string_view host);
// The Unicode upper-case form of the text; none stays none.
std::optional<std::string> uppercase_opt(const std::optional<std::string>& text);

Status run_agent_show(const agent_cmd::Show& args, CommandContext& ctx);
Status run_agent_config(const agent_cmd::Config& args, CommandContext& ctx);
// Heartbeat logs; an Elastic Agent's components and units instead.
Status run_agent_logs(const agent_cmd::Logs& args, CommandContext& ctx);
Status run_agent_events(const agent_cmd::Events& args, CommandContext& ctx);
Status run_agent_approve(const agent_cmd::Approve& args, CommandContext& ctx);
Status run_agent_quarantine(const agent_cmd::Quarantine& args, CommandContext& ctx);
Status run_agent_release(const agent_cmd::Release& args, CommandContext& ctx);
Status run_agent_action(const agent_cmd::Action& args, CommandContext& ctx);
Status run_agent_revoke_credential(const agent_cmd::RevokeCredential& args, CommandContext& ctx);
Status run_agent_forget(const agent_cmd::Forget& args, CommandContext& ctx);

}  // namespace qm
