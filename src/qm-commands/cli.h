// The root of the command line: the global options, the parsed command value
// (one alternative per top-level command) and the parser's entry point. The
// commands themselves are rows of their families' tables (command_table.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qm-argparse/argparse.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/admin_args.h"
#include "qm-commands/cmds/changeset_args.h"
#include "qm-commands/cmds/core_args.h"
#include "qm-commands/cmds/fleet_args.h"
#include "qm-commands/cmds/journey_args.h"
#include "qm-commands/cmds/preview_args.h"
#include "qm-commands/cmds/rollout_args.h"
#include "qm-commands/cmds/secret_args.h"
#include "qm-commands/cmds/tools_args.h"
#include "qm-commands/cmds/workcopy_args.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// The global options, accepted at every level of the tree.
struct Global {
  OutputFormat output = OutputFormat::Table;
  bool no_wait = false;
  std::optional<std::string> context;  // --context, else QUILLCTL_CONTEXT
};
void define_global_args(Command& cmd);
Result<Global> extract_global_args(const ArgMatches& matches);

// One alternative per top-level command, in help order, each carrying its
// arguments or subcommand value.
namespace cli {
struct Login {
  LoginArgs args;
};
struct Context {
  ContextCommand command;
};
struct Commands {
  CommandsArgs args;
};
struct Spec {
  SpecCommand command;
};
struct Status {};
struct Diff {
  DiffArgs args;
};
struct Log {
  LogArgs args;
};
struct Restore {
  RestoreArgs args;
};
struct Rebase {};
struct Validate {
  ValidateArgs args;
};
struct Render {
  RenderArgs args;
};
struct Explain {
  ExplainArgs args;
};
struct Impact {
  ImpactArgs args;
};
struct Changeset {
  ChangesetCommand command;
};
struct Hosts {
  HostsArgs args;
};
struct Host {
  HostCommand command;
};
struct Agents {
  AgentsArgs args;
};
struct Agent {
  AgentCommand command;
};
struct Placements {};
struct Releases {};
struct Rollout {
  RolloutCommand command;
};
struct Pin {
  PinCommand command;
};
struct Secret {
  SecretCommand command;
};
struct Journey {
  JourneyCommand command;
};
struct TelegrafParse {
  TelegrafParseArgs args;
};
struct VectorVrl {
  VectorVrlArgs args;
};
struct Mib {
  MibArgs args;
};
struct Import {
  ImportCommand command;
};
struct Catalog {
  CatalogCommand command;
};
struct User {
  UserCommand command;
};
struct Team {
  TeamCommand command;
};
struct RoleBinding {
  RoleBindingCommand command;
};
struct ServiceAccount {
  ServiceAccountCommand command;
};
struct Token {
  TokenCommand command;
};
struct EnrollmentToken {
  EnrollmentTokenCommand command;
};
struct TrustAnchor {
  TrustAnchorCommand command;
};
struct Zone {
  ZoneCommand command;
};
struct Audit {
  AuditCommand command;
};
struct Assistant {
  AssistantCommand command;
};
struct Tenant {
  TenantCommand command;
};
struct Platform {
  PlatformCommand command;
};
}  // namespace cli

using CliCommand =
    std::variant<cli::Login, cli::Context, cli::Commands, cli::Spec, cli::Status, cli::Diff, cli::Log, cli::Restore,
                 cli::Rebase, cli::Validate, cli::Render, cli::Explain, cli::Impact, cli::Changeset, cli::Hosts,
                 cli::Host, cli::Agents, cli::Agent, cli::Placements, cli::Releases, cli::Rollout, cli::Pin,
                 cli::Secret, cli::Journey, cli::TelegrafParse, cli::VectorVrl, cli::Mib, cli::Import, cli::Catalog,
                 cli::User, cli::Team, cli::RoleBinding, cli::ServiceAccount, cli::Token, cli::EnrollmentToken,
                 cli::TrustAnchor, cli::Zone, cli::Audit, cli::Assistant, cli::Tenant, cli::Platform>;

// The parsed command line.
struct Cli {
  Global global;
  CliCommand command;
};

// The root definition: "quillctl" completed by `define_cli` (not finalized).
Command cli_command();
void define_cli(Command& cmd);
// The root with only the commands on `defined` (paths below the root) in
// full and the others deferred: what one command line needs.
Command cli_command_along(std::span<const std::string> defined);
Result<Cli> extract_cli(const ArgMatches& matches);
// The root's conversion: the chosen command's value, by its row.
Result<CliCommand> extract_cli_command(const ArgMatches& matches);

// Either the parsed command line, or what the parser printed instead: help
// and version for standard output (exit 0), errors and help-as-error for
// standard error (exit 2).
using ParseOutcome = std::variant<Cli, ParseExit>;
// Parses the process arguments (without the program name); `long_version`
// is what --version shows after "quillctl ".
// The environment fallbacks of the arguments are read through `env`.
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::string_view long_version,
                                const EnvLookup& env = process_env);

}  // namespace qm
