// The fleet commands: hosts, host, agents, agent (with enroll), placements,
// releases.
//
// Adding a body: write `Status run_x(const agent_cmd::X&, CommandContext&)`
// (or `Result<uint8_t>` to choose the exit code) in a new file cmds/x.cpp,
// declare it in cmds/x.h, include that here and point the row's run at
// `body<run_x>`. A new command is one more row, with its define and extract.
#include <string>

#include "qm-commands/cmds/agent.h"
#include "qm-commands/cmds/dispatch.h"
#include "qm-commands/cmds/enroll.h"
#include "qm-commands/cmds/fleet.h"
#include "qm-commands/cmds/fleet_args.h"
#include "qm-commands/command_table.h"
#include "qm-commands/token_prefixes.h"

namespace qm {

std::string_view fmt_config_which(ConfigWhich which) {
  switch (which) {
    case ConfigWhich::Desired:
      return "desired";
    case ConfigWhich::Served:
      return "served";
    case ConfigWhich::Applied:
      return "applied";
  }
  return "desired";
}

namespace agent_cmd {

ConfigWhich Config::which() const {
  if (served) return ConfigWhich::Served;
  if (applied) return ConfigWhich::Applied;
  return ConfigWhich::Desired;
}

}  // namespace agent_cmd

namespace {

using E = Effect;

// ---------------------------------------------------------------------------
// hosts, host

void define_hosts(Command& cmd) {
  cmd.group("HostsArgs", {"selector", "kind", "sort"});
  cmd.option("selector").help("Selector in the short form, e.g. 'stage in (prod),!decommissioned'");
  cmd.option("kind").help("Host kind (server, client, pod)");
  cmd.option("sort").allow_hyphen_values().help("Order: name, kind, owner or last_seen_at; a leading '-' descends");
}

Result<HostsArgs> extract_hosts(const ArgMatches& matches) {
  return HostsArgs{matches.get_text("selector"), matches.get_text("kind"), matches.get_text("sort")};
}

void define_host_show(Command& cmd) {
  cmd.group("Show", {"host"});
  cmd.positional("host").required();
}

Result<host_cmd::Show> extract_host_show(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string host, m.required_text("host"));
  return host_cmd::Show{std::move(host)};
}

void define_host_label(Command& cmd) {
  cmd.group("Label", {"host", "labels"});
  cmd.positional("host").required();
  cmd.positional("labels").multiple().required();
}

Result<host_cmd::Label> extract_host_label(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string host, m.required_text("host"));
  return host_cmd::Label{std::move(host), m.get_texts("labels")};
}

void define_host_forget(Command& cmd) {
  cmd.group("Forget", {"host"});
  cmd.positional("host").required();
}

Result<host_cmd::Forget> extract_host_forget(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string host, m.required_text("host"));
  return host_cmd::Forget{std::move(host)};
}

// ---------------------------------------------------------------------------
// agents

void define_agent_filter(Command& cmd) {
  cmd.group("AgentFilter", {"selector", "kind", "health", "sync", "version"});
  cmd.option("selector");
  cmd.option("kind").value_enum(agent_kind_value_names());
  cmd.option("health");
  cmd.option("sync");
  cmd.option("version");
}

AgentFilter extract_agent_filter(const ArgMatches& matches) {
  return AgentFilter{matches.get_text("selector"), matches.get_enum<AgentKind>("kind"), matches.get_text("health"),
                     matches.get_text("sync"), matches.get_text("version")};
}

void define_agents(Command& cmd) {
  // The filter's options belong to its own group, so this one has no members.
  cmd.group("AgentsArgs");
  define_agent_filter(cmd);
  cmd.option("sort").allow_hyphen_values().help(
      "Order: external_id, host_name, kind, health, sync, version, applied_revision or last_seen_at; a leading '-' "
      "descends");
  // `agents --kind vector summary` would read as a filtered summary, which
  // summary's own options express; refuse it instead.
  cmd.args_exclude_subcommands();
}

Result<AgentsArgs> extract_agents(const ArgMatches& matches) {
  AgentsArgs args;
  args.filter = extract_agent_filter(matches);
  args.sort = matches.get_text("sort");
  return args;
}

void define_agents_summary(Command& cmd) {
  cmd.group("Summary", {"by", "selector", "kind"});
  cmd.option("by").value_delimiter(',').required();
  cmd.option("selector");
  cmd.option("kind").value_enum(agent_kind_value_names());
}

Result<agents_cmd::Summary> extract_agents_summary(const ArgMatches& m) {
  return agents_cmd::Summary{m.get_texts("by"), m.get_text("selector"), m.get_enum<AgentKind>("kind")};
}

// ---------------------------------------------------------------------------
// agent

void define_agent_ref(Command& cmd) {
  cmd.group("AgentRef", {"host", "kind"});
  cmd.positional("host").required();
  cmd.option("kind").value_enum(agent_kind_value_names()).help("Agent kind (default: the host's only agent)");
}

Result<AgentRef> extract_agent_ref(const ArgMatches& matches) {
  QM_TRY_ASSIGN(std::string host, matches.required_text("host"));
  return AgentRef{std::move(host), matches.get_enum<AgentKind>("kind")};
}

// A command of one agent that takes nothing but the reference.
template <class Value>
Result<Value> extract_ref_only(const ArgMatches& m) {
  QM_TRY_ASSIGN(AgentRef ref, extract_agent_ref(m));
  return Value{std::move(ref)};
}

void define_agent_config(Command& cmd) {
  cmd.group("Config");
  define_agent_ref(cmd);
  cmd.flag("desired").group("which");
  cmd.flag("served").group("which");
  cmd.flag("applied").group("which");
}

Result<agent_cmd::Config> extract_agent_config(const ArgMatches& m) {
  QM_TRY_ASSIGN(AgentRef ref, extract_agent_ref(m));
  agent_cmd::Config config{std::move(ref)};
  QM_TRY_ASSIGN(config.desired, m.get_flag("desired"));
  QM_TRY_ASSIGN(config.served, m.get_flag("served"));
  QM_TRY_ASSIGN(config.applied, m.get_flag("applied"));
  return config;
}

void define_agent_logs(Command& cmd) {
  cmd.group("Logs");
  define_agent_ref(cmd);
  cmd.option("level");
}

Result<agent_cmd::Logs> extract_agent_logs(const ArgMatches& m) {
  QM_TRY_ASSIGN(AgentRef ref, extract_agent_ref(m));
  return agent_cmd::Logs{std::move(ref), m.get_text("level")};
}

void define_agent_approve(Command& cmd) {
  cmd.group("Approve");
  define_agent_ref(cmd);
  cmd.positional("labels").multiple().help("KEY=VALUE manual labels");
}

Result<agent_cmd::Approve> extract_agent_approve(const ArgMatches& m) {
  QM_TRY_ASSIGN(AgentRef ref, extract_agent_ref(m));
  return agent_cmd::Approve{std::move(ref), m.get_texts("labels")};
}

void define_agent_quarantine(Command& cmd) {
  cmd.group("Quarantine");
  define_agent_ref(cmd);
  cmd.option("reason").required();
}

Result<agent_cmd::Quarantine> extract_agent_quarantine(const ArgMatches& m) {
  QM_TRY_ASSIGN(AgentRef ref, extract_agent_ref(m));
  QM_TRY_ASSIGN(std::string reason, m.required_text("reason"));
  return agent_cmd::Quarantine{std::move(ref), std::move(reason)};
}

void define_agent_action(Command& cmd) {
  cmd.group("Action");
  define_agent_ref(cmd);
  cmd.positional("action").required().help("settings or unenroll");
  cmd.positional("data").multiple().help("KEY=VALUE data");
}

Result<agent_cmd::Action> extract_agent_action(const ArgMatches& m) {
  QM_TRY_ASSIGN(AgentRef ref, extract_agent_ref(m));
  QM_TRY_ASSIGN(std::string action, m.required_text("action"));
  return agent_cmd::Action{std::move(ref), std::move(action), m.get_texts("data")};
}

void define_agent_enroll(Command& cmd) {
  // The prefix tells the user which of their tokens is meant.
  static const std::string token_help = "Enrollment token (" + std::string(kEnrollmentTokenPrefix) + "\u2026)";
  static const std::string root_default = "/";
  // A token pasted where no argument belongs (`agent enroll telegraf qme_…`)
  // must not be echoed back in the error.
  cmd.redact_unexpected_words();
  cmd.group("EnrollArgs",
            {"agent", "token", "cert", "key", "out", "reuse", "root", "ca_file", "hostname", "agent_url"});
  cmd.positional("agent").value_enum(enroll_agent_names()).required();
  // The environment is the safer road (the command line shows in the process
  // list); neither help nor an error ever shows the token.
  cmd.option("token").required().env("QUILLMARSH_ENROLLMENT_TOKEN", false).secret_value().help(token_help);
  cmd.option("cert").path().requires_arg("key").help("Client certificate (PEM) for mTLS");
  cmd.option("key").path().requires_arg("cert").help("Client key (PEM) for mTLS");
  cmd.option("out").path().help("Env file to write (default: stdout); vector: the bootstrap only");
  cmd.flag("reuse").requires_arg("out").help(
      "Keep the --out file while the server accepts its token, enrolling only when it is missing or refused "
      "(telegraf, vector), so a pod or a configuration run can repeat the command");
  cmd.option("root")
      .path()
      .default_value(root_default)
      .help(
          "vector: the root the bootstrap, /etc/default/vector, the systemd drop-in and the identity files are written "
          "under");
  cmd.option("ca_file").help("vector: CA file on this host for the agent listener's certificate");
  cmd.option("hostname").help("Host name to enroll as (default: this machine's)");
  cmd.option("agent_url")
      .env("QUILLCTL_AGENT_URL")
      .help("Agent listener URL (default: the server's, port 8444 for 8443)");
}

Result<EnrollArgs> extract_agent_enroll(const ArgMatches& matches) {
  EnrollArgs args;
  QM_TRY_ASSIGN(args.agent, matches.required_enum<EnrollAgent>("agent"));
  QM_TRY_ASSIGN(args.token, matches.required_text("token"));
  args.cert = matches.get_path("cert");
  args.key = matches.get_path("key");
  args.out = matches.get_path("out");
  QM_TRY_ASSIGN(args.reuse, matches.get_flag("reuse"));
  QM_TRY_ASSIGN(args.root, matches.required_path("root"));
  args.ca_file = matches.get_text("ca_file");
  args.hostname = matches.get_text("hostname");
  args.agent_url = matches.get_text("agent_url");
  return args;
}

constexpr CommandRow kRows[] = {
    {"hosts", E::RemoteRead, "Hosts with their labels; also the way to test a selector",
     args_of<define_hosts, extract_hosts>, body<run_hosts>},
    group_row("host", "One host"),
    {"host show", E::RemoteRead, "Labels by source, agents, matching layers",
     args_of<define_host_show, extract_host_show>, body<run_host_show>},
    {"host label", E::RemoteWrite, "Set (KEY=VALUE) or remove (KEY-) manual labels",
     args_of<define_host_label, extract_host_label>, body<run_host_label>},
    {"host forget", E::RemoteWrite, "Forget the host and revoke its agents' credentials",
     args_of<define_host_forget, extract_host_forget>, body<run_host_forget>},
    {"agents", E::RemoteRead, "Agent instances", args_of<define_agents, extract_agents>, body<run_agents>},
    {"agents summary", E::RemoteRead, "Counts grouped by health, sync, version, revisions or label keys",
     args_of<define_agents_summary, extract_agents_summary>, body<run_agents_summary>},
    group_row("agent", "One agent instance"),
    {"agent show", E::RemoteRead, "Health, sync and reason, desired/served/applied, flags, identity",
     args_of<define_agent_ref, extract_ref_only<agent_cmd::Show>>, body<run_agent_show>},
    {"agent config", E::RemoteRead, "A rendered config of the agent",
     args_of<define_agent_config, extract_agent_config>, body<run_agent_config>},
    {"agent logs", E::RemoteRead, "Heartbeat logs, or component and unit state for Elastic Agent",
     args_of<define_agent_logs, extract_agent_logs>, body<run_agent_logs>},
    {"agent events", E::RemoteRead, "Status transitions",
     args_of<define_agent_ref, extract_ref_only<agent_cmd::Events>>, body<run_agent_events>},
    {"agent approve", E::RemoteWrite, "Approve a pending enrollment, optionally setting manual labels",
     args_of<define_agent_approve, extract_agent_approve>, body<run_agent_approve>},
    {"agent quarantine", E::RemoteWrite, "Stop config and secret delivery",
     args_of<define_agent_quarantine, extract_agent_quarantine>, body<run_agent_quarantine>},
    {"agent release", E::RemoteWrite, "Resume config and secret delivery",
     args_of<define_agent_ref, extract_ref_only<agent_cmd::Release>>, body<run_agent_release>},
    {"agent action", E::RemoteWrite, "Queue an action (Elastic Agent), e.g. settings log_level=debug",
     args_of<define_agent_action, extract_agent_action>, body<run_agent_action>},
    {"agent revoke-credential", E::RemoteWrite, "Force re-enrollment",
     args_of<define_agent_ref, extract_ref_only<agent_cmd::RevokeCredential>>, body<run_agent_revoke_credential>},
    {"agent forget", E::RemoteWrite, "Forget the instance",
     args_of<define_agent_ref, extract_ref_only<agent_cmd::Forget>>, body<run_agent_forget>},
    {"agent enroll", E::RemoteWrite, "Enroll this machine and write the env file",
     args_of<define_agent_enroll, extract_agent_enroll>, body<run_agent_enroll>},
    {"placements", E::RemoteRead, "Placements with their picks and shortfall", no_args, body<run_placements>},
    {"releases", E::RemoteRead, "The release pointer per agent kind", no_args, body<run_releases>},
};

}  // namespace

std::span<const CommandRow> fleet_commands() { return kRows; }

}  // namespace qm
