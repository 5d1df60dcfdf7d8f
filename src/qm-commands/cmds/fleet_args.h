// Arguments of the fleet commands: hosts, host, agents, agent (with enroll).
// Each define_* adds its arguments or subcommands to the command it is given;
// each extract_* turns that command's matches into the value.
#pragma once

#include "qm-commands/argparse.h"
#include "qm-core/result.h"

namespace qm {

struct HostsArgs {};
void define_hosts_args(Command& cmd);
Result<HostsArgs> extract_hosts_args(const ArgMatches& matches);

struct HostCommand {};
void define_host_commands(Command& cmd);
Result<HostCommand> extract_host_command(const ArgMatches& matches);

struct AgentsArgs {};
void define_agents_args(Command& cmd);
Result<AgentsArgs> extract_agents_args(const ArgMatches& matches);

struct AgentCommand {};
void define_agent_commands(Command& cmd);
Result<AgentCommand> extract_agent_command(const ArgMatches& matches);

struct EnrollArgs {};
void define_enroll_args(Command& cmd);
Result<EnrollArgs> extract_enroll_args(const ArgMatches& matches);

}  // namespace qm
