// The commands on one agent of one host: show, config, logs, events,
// approve, quarantine, release, action, revoke-credential and forget; their
// options and bodies (enroll has no host and lives in enroll.h). Labels and
// action names are passed on unchecked: the bodies check them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// One agent instance: a host and, when the host runs several, the kind.
// show, events, release, revoke-credential and forget take nothing else.
struct AgentRef {
  std::string host;
  std::optional<AgentKind> kind;
  bool operator==(const AgentRef&) const = default;
};

// Which rendered configuration `agent config` asks for.
enum class ConfigWhich { Desired, Served, Applied };
// "desired", "served", "applied".
std::string_view fmt_config_which(ConfigWhich which);

namespace agent_cmd {
// The parser admits at most one of the three flags.
struct Config {
  AgentRef agent_ref;
  bool desired = false;
  bool served = false;
  bool applied = false;
  // The flag given, desired when none is.
  ConfigWhich which() const;
  bool operator==(const Config&) const = default;
};
struct Logs {
  AgentRef agent_ref;
  std::optional<std::string> level;
  bool operator==(const Logs&) const = default;
};
struct Approve {
  AgentRef agent_ref;
  std::vector<std::string> labels;
  bool operator==(const Approve&) const = default;
};
struct Quarantine {
  AgentRef agent_ref;
  std::string reason;
  bool operator==(const Quarantine&) const = default;
};
struct Action {
  AgentRef agent_ref;
  std::string action;
  std::vector<std::string> data;
  bool operator==(const Action&) const = default;
};
}  // namespace agent_cmd

// "/api/v1/agents/{id}" of the agent object the host lookup chose. An agent
// without a text id is an error: an empty id would address the collection.
Result<std::string> agent_path(const Json& agent, std::string_view host);
// The Unicode upper-case form of the text; none stays none.
std::optional<std::string> uppercase_opt(const std::optional<std::string>& text);

Status run_agent_show(const AgentRef& ref, CommandContext& ctx);
Status run_agent_config(const agent_cmd::Config& args, CommandContext& ctx);
// Heartbeat logs; an Elastic Agent's components and units instead.
Status run_agent_logs(const agent_cmd::Logs& args, CommandContext& ctx);
Status run_agent_events(const AgentRef& ref, CommandContext& ctx);
Status run_agent_approve(const agent_cmd::Approve& args, CommandContext& ctx);
Status run_agent_quarantine(const agent_cmd::Quarantine& args, CommandContext& ctx);
Status run_agent_release(const AgentRef& ref, CommandContext& ctx);
Status run_agent_action(const agent_cmd::Action& args, CommandContext& ctx);
Status run_agent_revoke_credential(const AgentRef& ref, CommandContext& ctx);
Status run_agent_forget(const AgentRef& ref, CommandContext& ctx);

}  // namespace qm
