// Arguments of the fleet commands: hosts, host, agents, agent (with enroll);
// `placements` and `releases` take none. Each define_* adds its arguments or
// subcommands to the command it is given; each extract_* turns that
// command's matches into the value. Selectors, labels and action names are
// passed on unchecked: the command bodies check them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qm-commands/argparse.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// The kind of agent `agent enroll` enrolls; defined with the other value
// enums of the command line (cli.h).
enum class EnrollAgent;

// `hosts [--selector S] [--kind K] [--sort [-]FIELD]`; --kind is a host kind
// as free text.
struct HostsArgs {
  std::optional<std::string> selector;
  std::optional<std::string> kind;
  std::optional<std::string> sort;
};
void define_hosts_args(Command& cmd);
Result<HostsArgs> extract_hosts_args(const ArgMatches& matches);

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
using HostCommand = std::variant<host_cmd::Show, host_cmd::Label, host_cmd::Forget>;
void define_host_commands(Command& cmd);
Result<HostCommand> extract_host_command(const ArgMatches& matches);

// The listing filter of `agents`.
struct AgentFilter {
  std::optional<std::string> selector;
  std::optional<AgentKind> kind;
  std::optional<std::string> health;
  std::optional<std::string> sync;
  std::optional<std::string> version;
};
void define_agent_filter(Command& cmd);
AgentFilter extract_agent_filter(const ArgMatches& matches);

namespace agents_cmd {
// `agents summary --by a,b --by c`: the group keys in order.
struct Summary {
  std::vector<std::string> by;
  std::optional<std::string> selector;
  std::optional<AgentKind> kind;
};
}  // namespace agents_cmd
using AgentsCommand = std::variant<agents_cmd::Summary>;
void define_agents_commands(Command& cmd);
Result<AgentsCommand> extract_agents_command(const ArgMatches& matches);

// `agents` lists; with `summary` (given before any option) it counts.
struct AgentsArgs {
  std::optional<AgentsCommand> command;
  AgentFilter filter;
  std::optional<std::string> sort;
};
void define_agents_args(Command& cmd);
Result<AgentsArgs> extract_agents_args(const ArgMatches& matches);

// One agent instance: a host and, when the host runs several, the kind.
struct AgentRef {
  std::string host;
  std::optional<AgentKind> kind;
};
void define_agent_ref(Command& cmd);
Result<AgentRef> extract_agent_ref(const ArgMatches& matches);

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
void define_enroll_args(Command& cmd);
Result<EnrollArgs> extract_enroll_args(const ArgMatches& matches);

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
struct Enroll {
  EnrollArgs args;
};
}  // namespace agent_cmd
using AgentCommand = std::variant<agent_cmd::Show, agent_cmd::Config, agent_cmd::Logs, agent_cmd::Events,
                                  agent_cmd::Approve, agent_cmd::Quarantine, agent_cmd::Release, agent_cmd::Action,
                                  agent_cmd::RevokeCredential, agent_cmd::Forget, agent_cmd::Enroll>;
void define_agent_commands(Command& cmd);
Result<AgentCommand> extract_agent_command(const ArgMatches& matches);

}  // namespace qm
