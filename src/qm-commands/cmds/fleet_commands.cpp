// The fleet commands: hosts, host, agents, agent (with enroll), placements,
// releases: a row per command, its arguments bound to its options' fields.
#include <string>

#include "qm-commands/arg_binder.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/agent.h"
#include "qm-commands/cmds/enroll.h"
#include "qm-commands/cmds/fleet.h"
#include "qm-commands/command_table.h"
#include "qm-commands/token_prefixes.h"

namespace qm {

namespace {

using E = Effect;

// ---------------------------------------------------------------------------
// hosts, host

void bind_hosts(ArgBinder<HostsArgs>& b) {
  b.group("HostsArgs");
  b.option("selector", &HostsArgs::selector).help("Selector in the short form, e.g. 'stage in (prod),!decommissioned'");
  b.option("kind", &HostsArgs::kind).help("Host kind (server, client, pod)");
  b.option("sort", &HostsArgs::sort)
      .allow_hyphen_values()
      .help("Order: name, kind, owner or last_seen_at; a leading '-' descends");
}

// The host's name, first of every command on one host.
template <class Options>
void bind_host(ArgBinder<Options>& b) {
  b.positional("host", &Options::host).required();
}

void bind_host_show(ArgBinder<host_cmd::Ref>& b) {
  b.group("Show");
  bind_host(b);
}

void bind_host_label(ArgBinder<host_cmd::Label>& b) {
  b.group("Label");
  bind_host(b);
  b.positional("labels", &host_cmd::Label::labels).required();
}

void bind_host_forget(ArgBinder<host_cmd::Ref>& b) {
  b.group("Forget");
  bind_host(b);
}

// ---------------------------------------------------------------------------
// agents

void bind_agent_filter(ArgBinder<AgentFilter>& b) {
  b.group("AgentFilter");
  b.option("selector", &AgentFilter::selector);
  b.option("kind", &AgentFilter::kind).value_enum(agent_kind_value_names());
  b.option("health", &AgentFilter::health);
  b.option("sync", &AgentFilter::sync);
  b.option("version", &AgentFilter::version);
}

void bind_agents(ArgBinder<AgentsArgs>& b) {
  // The filter's options are listed in the filter's own group.
  b.group("AgentsArgs");
  b.part(&AgentsArgs::filter, bind_agent_filter);
  b.option("sort", &AgentsArgs::sort)
      .allow_hyphen_values()
      .help(
          "Order: external_id, host_name, kind, health, sync, version, applied_revision or last_seen_at; a leading '-' "
          "descends");
  // `agents --kind vector summary` would read as a filtered summary, which
  // summary's own options express; refuse it instead.
  if (Command* cmd = b.command()) cmd->args_exclude_subcommands();
}

void bind_agents_summary(ArgBinder<agents_cmd::Summary>& b) {
  b.group("Summary");
  b.option("by", &agents_cmd::Summary::by).value_delimiter(',').required();
  b.option("selector", &agents_cmd::Summary::selector);
  b.option("kind", &agents_cmd::Summary::kind).value_enum(agent_kind_value_names());
}

// ---------------------------------------------------------------------------
// agent

void bind_agent_ref(ArgBinder<AgentRef>& b) {
  b.group("AgentRef");
  b.positional("host", &AgentRef::host).required();
  b.option("kind", &AgentRef::kind)
      .value_enum(agent_kind_value_names())
      .help("Agent kind (default: the host's only agent)");
}

// The agent reference, first of the commands that take more than it.
template <class Options>
void bind_ref(ArgBinder<Options>& b) {
  b.part(&Options::agent_ref, bind_agent_ref);
}

void bind_agent_config(ArgBinder<agent_cmd::Config>& b) {
  b.group("Config");
  bind_ref(b);
  b.flag("desired", &agent_cmd::Config::desired).group("which");
  b.flag("served", &agent_cmd::Config::served).group("which");
  b.flag("applied", &agent_cmd::Config::applied).group("which");
}

void bind_agent_logs(ArgBinder<agent_cmd::Logs>& b) {
  b.group("Logs");
  bind_ref(b);
  b.option("level", &agent_cmd::Logs::level);
}

void bind_agent_approve(ArgBinder<agent_cmd::Approve>& b) {
  b.group("Approve");
  bind_ref(b);
  b.positional("labels", &agent_cmd::Approve::labels).help("KEY=VALUE manual labels");
}

void bind_agent_quarantine(ArgBinder<agent_cmd::Quarantine>& b) {
  b.group("Quarantine");
  bind_ref(b);
  b.option("reason", &agent_cmd::Quarantine::reason).required();
}

void bind_agent_action(ArgBinder<agent_cmd::Action>& b) {
  b.group("Action");
  bind_ref(b);
  b.positional("action", &agent_cmd::Action::action).required().help("settings or unenroll");
  b.positional("data", &agent_cmd::Action::data).help("KEY=VALUE data");
}

void bind_agent_enroll(ArgBinder<EnrollArgs>& b) {
  // The prefix tells the user which of their tokens is meant.
  static const std::string token_help = "Enrollment token (" + std::string(kEnrollmentTokenPrefix) + "\u2026)";
  static const std::string root_default = "/";
  // A token pasted where no argument belongs (`agent enroll telegraf qme_…`)
  // must not be echoed back in the error.
  if (Command* cmd = b.command()) cmd->redact_unexpected_words();
  b.group("EnrollArgs");
  b.positional("agent", &EnrollArgs::agent).value_enum(enroll_agent_names()).required();
  // The environment is the safer road (the command line shows in the process
  // list); neither help nor an error ever shows the token.
  b.option("token", &EnrollArgs::token)
      .required()
      .env("QUILLMARSH_ENROLLMENT_TOKEN", false)
      .secret_value()
      .help(token_help);
  b.option("cert", &EnrollArgs::cert).requires_arg("key").help("Client certificate (PEM) for mTLS");
  b.option("key", &EnrollArgs::key).requires_arg("cert").help("Client key (PEM) for mTLS");
  b.option("out", &EnrollArgs::out).help("Env file to write (default: stdout); vector: the bootstrap only");
  b.flag("reuse", &EnrollArgs::reuse)
      .requires_arg("out")
      .help(
          "Keep the --out file while the server accepts its token, enrolling only when it is missing or refused "
          "(telegraf, vector), so a pod or a configuration run can repeat the command");
  b.option("root", &EnrollArgs::root)
      .default_value(root_default)
      .help(
          "vector: the root the bootstrap, /etc/default/vector, the systemd drop-in and the identity files are written "
          "under");
  b.option("ca_file", &EnrollArgs::ca_file).help("vector: CA file on this host for the agent listener's certificate");
  b.option("hostname", &EnrollArgs::hostname).help("Host name to enroll as (default: this machine's)");
  b.option("agent_url", &EnrollArgs::agent_url)
      .env("QUILLCTL_AGENT_URL")
      .help("Agent listener URL (default: the server's, port 8444 for 8443)");
}

constexpr CommandRow kRows[] = {
    {"hosts", E::RemoteRead, "Hosts with their labels; also the way to test a selector", bound<bind_hosts>,
     body<run_hosts>},
    group_row("host", "One host"),
    {"host show", E::RemoteRead, "Labels by source, agents, matching layers", bound<bind_host_show>,
     body<run_host_show>},
    {"host label", E::RemoteWrite, "Set (KEY=VALUE) or remove (KEY-) manual labels", bound<bind_host_label>,
     body<run_host_label>},
    {"host forget", E::RemoteWrite, "Forget the host and revoke its agents' credentials", bound<bind_host_forget>,
     body<run_host_forget>},
    {"agents", E::RemoteRead, "Agent instances", bound<bind_agents>, body<run_agents>},
    {"agents summary", E::RemoteRead, "Counts grouped by health, sync, version, revisions or label keys",
     bound<bind_agents_summary>, body<run_agents_summary>},
    group_row("agent", "One agent instance"),
    {"agent show", E::RemoteRead, "Health, sync and reason, desired/served/applied, flags, identity",
     bound<bind_agent_ref>, body<run_agent_show>},
    {"agent config", E::RemoteRead, "A rendered config of the agent", bound<bind_agent_config>, body<run_agent_config>},
    {"agent logs", E::RemoteRead, "Heartbeat logs, or component and unit state for Elastic Agent",
     bound<bind_agent_logs>, body<run_agent_logs>},
    {"agent events", E::RemoteRead, "Status transitions", bound<bind_agent_ref>, body<run_agent_events>},
    {"agent approve", E::RemoteWrite, "Approve a pending enrollment, optionally setting manual labels",
     bound<bind_agent_approve>, body<run_agent_approve>},
    {"agent quarantine", E::RemoteWrite, "Stop config and secret delivery", bound<bind_agent_quarantine>,
     body<run_agent_quarantine>},
    {"agent release", E::RemoteWrite, "Resume config and secret delivery", bound<bind_agent_ref>,
     body<run_agent_release>},
    {"agent action", E::RemoteWrite, "Queue an action (Elastic Agent), e.g. settings log_level=debug",
     bound<bind_agent_action>, body<run_agent_action>},
    {"agent revoke-credential", E::RemoteWrite, "Force re-enrollment", bound<bind_agent_ref>,
     body<run_agent_revoke_credential>},
    {"agent forget", E::RemoteWrite, "Forget the instance", bound<bind_agent_ref>, body<run_agent_forget>},
    {"agent enroll", E::RemoteWrite, "Enroll this machine and write the env file", bound<bind_agent_enroll>,
     body<run_agent_enroll>},
    {"placements", E::RemoteRead, "Placements with their picks and shortfall", no_args, body<run_placements>},
    {"releases", E::RemoteRead, "The release pointer per agent kind", no_args, body<run_releases>},
};

}  // namespace

std::span<const CommandRow> fleet_commands() { return kRows; }

}  // namespace qm
