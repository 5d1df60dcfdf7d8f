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

// Parses the arguments (without the program name) against a finished tree.
std::variant<ArgMatches, ParseExit> parse_args(const Command& root, const std::vector<std::string>& args);

// The error text the parser prints: "error: " + message, the usage of the
// command and the hint to --help.
std::string format_parse_error(const Command& command, std::string_view message);

}  // namespace qm
