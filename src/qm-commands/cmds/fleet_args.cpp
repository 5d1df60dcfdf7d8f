#include "qm-commands/cmds/fleet_args.h"

namespace qm {

void define_hosts_args(Command&) {}

Result<HostsArgs> extract_hosts_args(const ArgMatches&) { return HostsArgs{}; }

void define_host_commands(Command&) {}

Result<HostCommand> extract_host_command(const ArgMatches&) { return HostCommand{}; }

void define_agents_args(Command&) {}

Result<AgentsArgs> extract_agents_args(const ArgMatches&) { return AgentsArgs{}; }

void define_agent_commands(Command&) {}

Result<AgentCommand> extract_agent_command(const ArgMatches&) { return AgentCommand{}; }

void define_enroll_args(Command&) {}

Result<EnrollArgs> extract_enroll_args(const ArgMatches&) { return EnrollArgs{}; }

}  // namespace qm
