#include "qm-commands/cli.h"

#include <string_view>

namespace qm {

const std::vector<std::string>& output_format_names() {
  static const std::vector<std::string> names = {"table", "json"};
  return names;
}

const std::vector<std::string>& agent_kind_value_names() { return agent_kind_texts(); }

const std::vector<std::string>& enroll_agent_names() {
  static const std::vector<std::string> names = {"telegraf", "vector", "helper"};
  return names;
}

const std::vector<std::string>& review_decision_names() {
  static const std::vector<std::string> names = {"approve", "reject", "comment"};
  return names;
}

void define_global_args(Command& cmd) {
  static const std::string table = output_format_names()[static_cast<size_t>(OutputFormat::Table)];
  cmd.group("Global", {"output", "no_wait", "context"});
  cmd.option("output")
      .short_name('o')
      .value_enum(output_format_names())
      .default_value(table)
      .global()
      .help("Output format: tables for people, or the API response unchanged");
  cmd.flag("no_wait").global().help("Print the operation id instead of waiting for long operations");
  cmd.option("context").env("QUILLCTL_CONTEXT").global().help("Context to use instead of the current one");
}

Result<Global> extract_global_args(const ArgMatches& matches) {
  Global global;
  QM_TRY_ASSIGN(global.output, matches.required_enum<OutputFormat>("output"));
  QM_TRY_ASSIGN(global.no_wait, matches.get_flag("no_wait"));
  global.context = matches.get_text("context");
  return global;
}

namespace {

// Converts a command's matches with its family's conversion and wraps the
// value in the command's alternative.
template <class Alternative, auto Extract>
Result<CliCommand> wrapped(const ArgMatches& matches) {
  auto value = Extract(matches);
  if (!value.ok()) return std::move(value).error();
  return CliCommand{Alternative{std::move(value).value()}};
}

template <class Alternative>
Result<CliCommand> bare(const ArgMatches&) {
  return CliCommand{Alternative{}};
}

Result<CliCommand> extract_validate(const ArgMatches& matches) {
  return CliCommand{cli::Validate{ValidateArgs{matches.get_texts("paths")}}};
}

void no_arguments(Command&) {}

void define_tenant_show(Command& cmd) { cmd.subcommand("show").about("Limits and usage"); }

// One row per top-level command, in help order.
struct TopLevelCommand {
  std::string_view name;
  std::string_view about;
  bool group;  // requires a subcommand; given nothing, prints its help as an error
  void (*define)(Command&);
  Result<CliCommand> (*extract)(const ArgMatches&);
};

const TopLevelCommand kTopLevelCommands[] = {
    {"login", "Store a context (server and API token) and make it current", false, define_login_args,
     wrapped<cli::Login, extract_login_args>},
    {"context", "List or switch contexts", true, define_context_commands,
     wrapped<cli::Context, extract_context_command>},
    {"commands", "Print the command registry (names, arguments, effects)", false, define_commands_args,
     wrapped<cli::Commands, extract_commands_args>},
    {"spec", "Spec trees", true, define_spec_commands, wrapped<cli::Spec, extract_spec_command>},
    {"status", "Changed files against the base; the change set and its state", false, no_arguments, bare<cli::Status>},
    {"diff", "Diff of the overlay", false, define_diff_args, wrapped<cli::Diff, extract_diff_args>},
    {"log", "Revisions that changed a file, or the whole spec", false, define_log_args,
     wrapped<cli::Log, extract_log_args>},
    {"restore", "Write the files' content at revision N into the working copy", false, define_restore_args,
     wrapped<cli::Restore, extract_restore_args>},
    {"rebase", "Move the working copy to the latest revision, merging the overlay three-way", false, no_arguments,
     bare<cli::Rebase>},
    {"validate", "L0\u2013L2 diagnostics of the base plus the overlay", false, define_validate_args, extract_validate},
    {"render", "Render the config of a host's agent", false, define_render_args,
     wrapped<cli::Render, extract_render_args>},
    {"explain", "Provenance of an instance or option", false, define_explain_args,
     wrapped<cli::Explain, extract_explain_args>},
    {"impact", "The impact set and the approval requirements that would apply", false, define_impact_args,
     wrapped<cli::Impact, extract_impact_args>},
    {"changeset", "Change sets", true, define_changeset_commands, wrapped<cli::Changeset, extract_changeset_command>},
    {"hosts", "Hosts with their labels; also the way to test a selector", false, define_hosts_args,
     wrapped<cli::Hosts, extract_hosts_args>},
    {"host", "One host", true, define_host_commands, wrapped<cli::Host, extract_host_command>},
    {"agents", "Agent instances", false, define_agents_args, wrapped<cli::Agents, extract_agents_args>},
    {"agent", "One agent instance", true, define_agent_commands, wrapped<cli::Agent, extract_agent_command>},
    {"placements", "Placements with their picks and shortfall", false, no_arguments, bare<cli::Placements>},
    {"releases", "The release pointer per agent kind", false, no_arguments, bare<cli::Releases>},
    {"rollout", "Rollouts", true, define_rollout_commands, wrapped<cli::Rollout, extract_rollout_command>},
    {"pin", "Pins", true, define_pin_commands, wrapped<cli::Pin, extract_pin_command>},
    {"secret", "Secret values", true, define_secret_commands, wrapped<cli::Secret, extract_secret_command>},
    {"journey", "Journeys", true, define_journey_commands, wrapped<cli::Journey, extract_journey_command>},
    {"telegraf-parse", "Run a Telegraf parser on samples in local wasm", false, define_telegraf_parse_args,
     wrapped<cli::TelegrafParse, extract_telegraf_parse_args>},
    {"vector-vrl", "Run a VRL program (a remap source) on events in local wasm", false, define_vector_vrl_args,
     wrapped<cli::VectorVrl, extract_vector_vrl_args>},
    {"mib", "Numeric OIDs of SNMP MIB files; inputs.snmp options for chosen objects", false, define_mib_args,
     wrapped<cli::Mib, extract_mib_args>},
    {"import", "Import existing agent configs into the working copy", true, define_import_commands,
     wrapped<cli::Import, extract_import_command>},
    {"catalog", "Plugins and options of the catalog", true, define_catalog_commands,
     wrapped<cli::Catalog, extract_catalog_command>},
    {"user", "Tenant members", true, define_user_commands, wrapped<cli::User, extract_user_command>},
    {"team", "Teams", true, define_team_commands, wrapped<cli::Team, extract_team_command>},
    {"role-binding", "Role bindings", true, define_role_binding_commands,
     wrapped<cli::RoleBinding, extract_role_binding_command>},
    {"service-account", "Service accounts", true, define_service_account_commands,
     wrapped<cli::ServiceAccount, extract_service_account_command>},
    {"token", "API tokens", true, define_token_commands, wrapped<cli::Token, extract_token_command>},
    {"enrollment-token", "Enrollment tokens", true, define_enrollment_token_commands,
     wrapped<cli::EnrollmentToken, extract_enrollment_token_command>},
    {"trust-anchor", "Trust anchors", true, define_trust_anchor_commands,
     wrapped<cli::TrustAnchor, extract_trust_anchor_command>},
    {"zone", "Network zones", true, define_zone_commands, wrapped<cli::Zone, extract_zone_command>},
    {"audit", "Audit chain and export", true, define_audit_commands, wrapped<cli::Audit, extract_audit_command>},
    {"assistant", "Assistant settings", true, define_assistant_commands,
     wrapped<cli::Assistant, extract_assistant_command>},
    {"tenant", "The tenant", true, define_tenant_show, wrapped<cli::Tenant, extract_tenant_command>},
    {"platform", "Platform administration (platform admins)", true, define_platform_commands,
     wrapped<cli::Platform, extract_platform_command>},
};

static_assert(std::size(kTopLevelCommands) == std::variant_size_v<CliCommand>);

}  // namespace

void define_cli_commands(Command& cmd) {
  for (const auto& row : kTopLevelCommands) {
    Command& sub = cmd.subcommand(std::string(row.name));
    if (row.group) sub.subcommand_required().help_on_empty();
    row.define(sub);
    sub.about(std::string(row.about));
  }
}

Result<CliCommand> extract_cli_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  for (const auto& row : kTopLevelCommands) {
    if (row.name == sub->name) return row.extract(*sub->matches);
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_cli(Command& cmd) {
  cmd.group("Cli");
  define_global_args(cmd);
  define_cli_commands(cmd);
  cmd.subcommand_required().help_on_empty();
  cmd.version("1.0.0-rc.2");
  cmd.about("Command-line client of the Quillmarsh management API");
}

Command cli_command() {
  Command root("quillctl");
  define_cli(root);
  return root;
}

Result<Cli> extract_cli(const ArgMatches& matches) {
  QM_TRY_ASSIGN(Global global, extract_global_args(matches));
  QM_TRY_ASSIGN(CliCommand command, extract_cli_command(matches));
  return Cli{std::move(global), std::move(command)};
}

ParseOutcome parse_command_line(const std::vector<std::string>& args, std::string_view long_version) {
  Command root = cli_command();
  root.version(std::string(long_version));
  root.finalize();
  auto parsed = parse_args(root, args);
  if (auto* stop = std::get_if<ParseExit>(&parsed)) return std::move(*stop);
  auto cli = extract_cli(std::get<ArgMatches>(parsed));
  if (!cli.ok()) return ParseExit{format_parse_error(root, cli.error().display()), false};
  return std::move(cli).value();
}

}  // namespace qm
