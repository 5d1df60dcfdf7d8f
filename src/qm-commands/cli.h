// The root of the command line: the global options, the parsed command line
// and the parser's entry point. The commands themselves are rows of their
// families' tables (command_table.h).
#pragma once

#include <any>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qm-argparse/argparse.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/command_table.h"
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

// The parsed command line: the global options, the row of the command it
// names and that command's options (what the row's arguments read).
struct Cli {
  Global global;
  const CommandRow* row = nullptr;
  CommandOptions options;

  // The command's options as `T`, or null when they are of another type.
  template <class T>
  const T* options_as() const {
    return std::any_cast<T>(&options);
  }
};

// The root definition: "quillctl" completed by `define_cli` (not finalized),
// its commands those of `rows`.
Command cli_command(std::span<const CommandRow> rows = command_rows());
void define_cli(Command& cmd, std::span<const CommandRow> rows = command_rows());
// The root with only the commands on `defined` (paths below the root) in
// full and the others deferred: what one command line needs.
Command cli_command_along(std::span<const std::string> defined, std::span<const CommandRow> rows = command_rows());
Result<Cli> extract_cli(const ArgMatches& matches, std::span<const CommandRow> rows = command_rows());

// Either the parsed command line, or what the parser printed instead: help
// and version for standard output (exit 0), errors and help-as-error for
// standard error (exit 2).
using ParseOutcome = std::variant<Cli, ParseExit>;
// Parses the process arguments (without the program name); `long_version`
// is what --version shows after "quillctl ".
// The environment fallbacks of the arguments are read through `env`; the
// commands are those of `rows`.
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::string_view long_version,
                                const EnvLookup& env = process_env, std::span<const CommandRow> rows = command_rows());

}  // namespace qm
