// Parsing the process arguments against a finished tree, and the texts the
// parser stops with.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qm-argparse/command.h"
#include "qm-argparse/matches.h"

namespace qm {

// The parser stopped without matches: help or version text for standard
// output (exit 0), or an error or help-as-error text for standard error
// (exit 2).
struct ParseExit {
  std::string text;
  bool to_stdout = false;
  int exit_code() const { return to_stdout ? 0 : 2; }
};

// The parser reached a deferred command: the words can be read once the
// tree defines it. `path` is its path below the root ("spec pull").
struct ParseNeeds {
  std::string path;
};

// Parses the arguments (without the program name) against a finished tree.
std::variant<ArgMatches, ParseExit> parse_args(const Command& root, const std::vector<std::string>& args);

// The same, against a tree that may hold deferred commands: stops at the
// first one the words lead into (as a subcommand or a `help` target).
// Matches or an exit come only from commands the tree defines, so they are
// what the whole tree gives.
std::variant<ArgMatches, ParseExit, ParseNeeds> parse_args_until_deferred(const Command& root,
                                                                          const std::vector<std::string>& args);

// The error text the parser prints: "error: " + message, the usage of the
// command and the hint to --help.
std::string format_parse_error(const Command& command, std::string_view message);

}  // namespace qm
