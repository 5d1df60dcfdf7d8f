#include "qm-commands/cmds/fleet_args.h"

#include <string>

#include "qm-commands/cli.h"
#include "qm-commands/token_prefixes.h"

namespace qm {

// ---------------------------------------------------------------------------
// hosts, host

void define_hosts_args(Command& cmd) {
  cmd.group("HostsArgs", {"selector", "kind", "sort"});
  cmd.option("selector").help("Selector in the short form, e.g. 'stage in (prod),!decommissioned'");
  cmd.option("kind").help("Host kind (server, client, pod)");
  cmd.option("sort").allow_hyphen_values().help("Order: name, kind, owner or last_seen_at; a leading '-' descends");
}

Result<HostsArgs> extract_hosts_args(const ArgMatches& matches) {
  return HostsArgs{matches.get_text("selector"), matches.get_text("kind"), matches.get_text("sort")};
}

void define_host_commands(Command& cmd) {
  Command& show = cmd.subcommand("show");
  show.group("Show", {"host"});
  show.positional("host").required();
  show.about("Labels by source, agents, matching layers");

  Command& label = cmd.subcommand("label");
  label.group("Label", {"host", "labels"});
  label.positional("host").required();
  label.positional("labels").multiple().required();
  label.about("Set (KEY=VALUE) or remove (KEY-) manual labels");

  Command& forget = cmd.subcommand("forget");
  forget.group("Forget", {"host"});
  forget.positional("host").required();
  forget.about("Forget the host and revoke its agents' credentials");
}

Result<HostCommand> extract_host_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "show" || sub->name == "label" || sub->name == "forget") {
    QM_TRY_ASSIGN(std::string host, m.required_text("host"));
    if (sub->name == "show") return HostCommand{host_cmd::Show{std::move(host)}};
    if (sub->name == "label") return HostCommand{host_cmd::Label{std::move(host), m.get_texts("labels")}};
    return HostCommand{host_cmd::Forget{std::move(host)}};
  }
  return unrecognized_subcommand_error(sub->name);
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

void define_agents_commands(Command& cmd) {
  Command& summary = cmd.subcommand("summary");
  summary.group("Summary", {"by", "selector", "kind"});
  summary.option("by").value_delimiter(',').required();
  summary.option("selector");
  summary.option("kind").value_enum(agent_kind_value_names());
  summary.about("Counts grouped by health, sync, version, revisions or label keys");
}

Result<AgentsCommand> extract_agents_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "summary") {
    return AgentsCommand{agents_cmd::Summary{m.get_texts("by"), m.get_text("selector"), m.get_enum<AgentKind>("kind")}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_agents_args(Command& cmd) {
  // The filter's options belong to its own group, so this one has no members.
  cmd.group("AgentsArgs");
  define_agents_commands(cmd);
  define_agent_filter(cmd);
  cmd.option("sort").allow_hyphen_values().help(
      "Order: external_id, host_name, kind, health, sync, version, applied_revision or last_seen_at; a leading '-' "
      "descends");
  // `agents --kind vector summary` would read as a filtered summary, which
  // summary's own options express; refuse it instead.
  cmd.args_exclude_subcommands();
}

Result<AgentsArgs> extract_agents_args(const ArgMatches& matches) {
  AgentsArgs args;
  if (const SubcommandMatches* sub = matches.subcommand(); sub && sub->name == "summary") {
    QM_TRY_ASSIGN(args.command, extract_agents_command(matches));
  }
  args.filter = extract_agent_filter(matches);
  args.sort = matches.get_text("sort");
  return args;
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

void define_enroll_args(Command& cmd) {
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

Result<EnrollArgs> extract_enroll_args(const ArgMatches& matches) {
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

// The subcommands of `agent`, in help order, with what each adds after the
// agent reference.
enum class AgentExtra { None, Config, Logs, Approve, Quarantine, Action, Enroll };

struct AgentSubcommand {
  const char* name;
  const char* about;
  AgentExtra extra;
  const char* group;  // its own (memberless) group; none for a bare reference
};

constexpr AgentSubcommand kAgentSubcommands[] = {
    {"show", "Health, sync and reason, desired/served/applied, flags, identity", AgentExtra::None, nullptr},
    {"config", "A rendered config of the agent", AgentExtra::Config, "Config"},
    {"logs", "Heartbeat logs, or component and unit state for Elastic Agent", AgentExtra::Logs, "Logs"},
    {"events", "Status transitions", AgentExtra::None, nullptr},
    {"approve", "Approve a pending enrollment, optionally setting manual labels", AgentExtra::Approve, "Approve"},
    {"quarantine", "Stop config and secret delivery", AgentExtra::Quarantine, "Quarantine"},
    {"release", "Resume config and secret delivery", AgentExtra::None, nullptr},
    {"action", "Queue an action (Elastic Agent), e.g. settings log_level=debug", AgentExtra::Action, "Action"},
    {"revoke-credential", "Force re-enrollment", AgentExtra::None, nullptr},
    {"forget", "Forget the instance", AgentExtra::None, nullptr},
    {"enroll", "Enroll this machine and write the env file", AgentExtra::Enroll, nullptr},
};

void define_agent_extra(Command& sub, AgentExtra extra) {
  switch (extra) {
    case AgentExtra::None:
    case AgentExtra::Enroll:
      return;
    case AgentExtra::Config:
      sub.flag("desired").group("which");
      sub.flag("served").group("which");
      sub.flag("applied").group("which");
      return;
    case AgentExtra::Logs:
      sub.option("level");
      return;
    case AgentExtra::Approve:
      sub.positional("labels").multiple().help("KEY=VALUE manual labels");
      return;
    case AgentExtra::Quarantine:
      sub.option("reason").required();
      return;
    case AgentExtra::Action:
      sub.positional("action").required().help("settings or unenroll");
      sub.positional("data").multiple().help("KEY=VALUE data");
      return;
  }
}

Result<AgentCommand> extract_agent_subcommand(std::string_view name, const ArgMatches& m) {
  if (name == "enroll") {
    QM_TRY_ASSIGN(EnrollArgs args, extract_enroll_args(m));
    return AgentCommand{agent_cmd::Enroll{std::move(args)}};
  }
  QM_TRY_ASSIGN(AgentRef ref, extract_agent_ref(m));
  if (name == "show") return AgentCommand{agent_cmd::Show{std::move(ref)}};
  if (name == "config") {
    agent_cmd::Config config{std::move(ref)};
    QM_TRY_ASSIGN(config.desired, m.get_flag("desired"));
    QM_TRY_ASSIGN(config.served, m.get_flag("served"));
    QM_TRY_ASSIGN(config.applied, m.get_flag("applied"));
    return AgentCommand{std::move(config)};
  }
  if (name == "logs") return AgentCommand{agent_cmd::Logs{std::move(ref), m.get_text("level")}};
  if (name == "events") return AgentCommand{agent_cmd::Events{std::move(ref)}};
  if (name == "approve") return AgentCommand{agent_cmd::Approve{std::move(ref), m.get_texts("labels")}};
  if (name == "quarantine") {
    QM_TRY_ASSIGN(std::string reason, m.required_text("reason"));
    return AgentCommand{agent_cmd::Quarantine{std::move(ref), std::move(reason)}};
  }
  if (name == "release") return AgentCommand{agent_cmd::Release{std::move(ref)}};
  if (name == "action") {
    QM_TRY_ASSIGN(std::string action, m.required_text("action"));
    return AgentCommand{agent_cmd::Action{std::move(ref), std::move(action), m.get_texts("data")}};
  }
  if (name == "revoke-credential") return AgentCommand{agent_cmd::RevokeCredential{std::move(ref)}};
  return AgentCommand{agent_cmd::Forget{std::move(ref)}};
}

}  // namespace

void define_agent_commands(Command& cmd) {
  for (const auto& row : kAgentSubcommands) {
    Command& sub = cmd.subcommand(row.name);
    if (row.extra == AgentExtra::Enroll) {
      define_enroll_args(sub);
    } else {
      if (row.group) sub.group(row.group);
      define_agent_ref(sub);
      define_agent_extra(sub, row.extra);
    }
    sub.about(row.about);
  }
}

Result<AgentCommand> extract_agent_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  for (const auto& row : kAgentSubcommands) {
    if (row.name == sub->name) return extract_agent_subcommand(sub->name, *sub->matches);
  }
  return unrecognized_subcommand_error(sub->name);
}

}  // namespace qm
