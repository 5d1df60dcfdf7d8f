// Options of the fleet commands: hosts, host, agents, agent (with enroll);
// `placements` and `releases` take none. Their arguments are bound to these
// fields in the family's table (fleet_commands.cpp). Selectors, labels and
// action names are passed on unchecked: the command bodies check them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/cli_values.h"
#include "qm-core/types.h"

namespace qm {

// `hosts [--selector S] [--kind K] [--sort [-]FIELD]`; --kind is a host kind
// as free text.
struct HostsArgs {
  std::optional<std::string> selector;
  std::optional<std::string> kind;
  std::optional<std::string> sort;
};

namespace host_cmd {
struct Show {
  std::string host;
};
// KEY=VALUE sets, KEY- removes; checked by the command body.
struct Label {
  std::string host;
  std::vector<std::string> labels;
};
struct Forget {
  std::string host;
};
}  // namespace host_cmd

// The listing filter of `agents`.
struct AgentFilter {
  std::optional<std::string> selector;
  std::optional<AgentKind> kind;
  std::optional<std::string> health;
  std::optional<std::string> sync;
  std::optional<std::string> version;
};

namespace agents_cmd {
// `agents summary --by a,b --by c`: the group keys in order.
struct Summary {
  std::vector<std::string> by;
  std::optional<std::string> selector;
  std::optional<AgentKind> kind;
};
}  // namespace agents_cmd

// `agents` lists; `agents summary` (given before any option) counts.
struct AgentsArgs {
  AgentFilter filter;
  std::optional<std::string> sort;
};

// One agent instance: a host and, when the host runs several, the kind.
struct AgentRef {
  std::string host;
  std::optional<AgentKind> kind;
};

// `agent enroll AGENT`. `token` is a secret: never print or log it.
struct EnrollArgs {
  EnrollAgent agent{};
  std::string token;
  std::optional<std::filesystem::path> cert;
  std::optional<std::filesystem::path> key;
  std::optional<std::filesystem::path> out;
  bool reuse = false;
  std::filesystem::path root = "/";
  std::optional<std::string> ca_file;
  std::optional<std::string> hostname;
  std::optional<std::string> agent_url;
};

// Which rendered configuration `agent config` asks for.
enum class ConfigWhich { Desired, Served, Applied };
// "desired", "served", "applied".
std::string_view fmt_config_which(ConfigWhich which);

namespace agent_cmd {
struct Show {
  AgentRef agent_ref;
};
// The parser admits at most one of the three flags.
struct Config {
  AgentRef agent_ref;
  bool desired = false;
  bool served = false;
  bool applied = false;
  // The flag given, desired when none is.
  ConfigWhich which() const;
};
struct Logs {
  AgentRef agent_ref;
  std::optional<std::string> level;
};
struct Events {
  AgentRef agent_ref;
};
struct Approve {
  AgentRef agent_ref;
  std::vector<std::string> labels;
};
struct Quarantine {
  AgentRef agent_ref;
  std::string reason;
};
struct Release {
  AgentRef agent_ref;
};
struct Action {
  AgentRef agent_ref;
  std::string action;
  std::vector<std::string> data;
};
struct RevokeCredential {
  AgentRef agent_ref;
};
struct Forget {
  AgentRef agent_ref;
};
}  // namespace agent_cmd

}  // namespace qm
