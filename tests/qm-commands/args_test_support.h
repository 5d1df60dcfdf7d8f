// Helpers shared by the argument tests of the command families: parsing a
// whole command line through the real root, comparing the options it gives
// its command, rendering declarations as compact JSON, and finding a
// command of the tree by path.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "qm-commands/cli.h"

// The expected options of a case name only the fields its line sets
// (`{.revision = 12, .reason = "fix"}`); the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm::args_test {

// Keys in the order they are written, so a declaration reads in its order.
using J = nlohmann::ordered_json;

constexpr std::string_view kLongVersion = "1.0.0-rc.2 (0123456789ab)";

inline ParseOutcome parse(const std::vector<std::string>& args) { return parse_command_line(args, kLongVersion); }

// The path of the command a line names, or "refused: " and the parser's text.
inline std::string parsed_path(const std::vector<std::string>& args) {
  auto outcome = parse(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return "refused: " + exit->text;
  return std::string(std::get<Cli>(outcome).row->path);
}

inline std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + ("'" + a + "'");
  return out;
}

// A command line, the command it must name and the options it must give
// that command.
template <class Options>
struct OptionsCase {
  std::vector<std::string> args;
  std::string path;
  Options options;
};

// The options a parsed command line gives its command, as `Options`; none,
// with the reason added to the test's failures, when the line was refused
// or its command's options are of another type.
template <class Options>
std::optional<Options> options_of(const ParseOutcome& outcome, const std::vector<std::string>& args) {
  if (const auto* exit = std::get_if<ParseExit>(&outcome)) {
    ADD_FAILURE() << joined(args) << " was refused:\n" << exit->text;
    return std::nullopt;
  }
  const Cli& cli = std::get<Cli>(outcome);
  const Options* options = cli.options_as<Options>();
  if (!options) {
    ADD_FAILURE() << joined(args) << " gives " << cli.row->path << " options of another type";
    return std::nullopt;
  }
  return *options;
}

template <class Options>
std::optional<Options> options_of(const std::vector<std::string>& args) {
  return options_of<Options>(parse(args), args);
}

// Each line names its command and gives it its options (compared whole).
template <class Options>
void expect_options(const std::vector<OptionsCase<Options>>& cases) {
  for (const auto& c : cases) {
    const ParseOutcome outcome = parse(c.args);
    const std::optional<Options> options = options_of<Options>(outcome, c.args);
    if (!options) continue;
    EXPECT_EQ(std::get<Cli>(outcome).row->path, c.path) << joined(c.args);
    EXPECT_TRUE(*options == c.options) << joined(c.args);
  }
}

// A line the parser refused: its text must begin with `starts_with` (and
// hold `contains`, when given), on standard error with exit code 2.
struct Refusal {
  std::vector<std::string> args;
  std::string starts_with;
  std::string contains = {};
};

inline void expect_refused(const Refusal& c) {
  auto outcome = parse(c.args);
  const auto* exit = std::get_if<ParseExit>(&outcome);
  ASSERT_NE(exit, nullptr) << joined(c.args) << " was accepted";
  EXPECT_FALSE(exit->to_stdout) << joined(c.args);
  EXPECT_EQ(exit->exit_code(), 2) << joined(c.args);
  EXPECT_EQ(exit->text.substr(0, c.starts_with.size()), c.starts_with) << joined(c.args) << "\n" << exit->text;
  if (!c.contains.empty()) {
    EXPECT_NE(exit->text.find(c.contains), std::string::npos) << exit->text;
  }
}

// A group command given alone prints its own help as the error.
inline void expect_help_on_empty(const std::vector<std::string>& args, const std::string& about) {
  auto outcome = parse(args);
  const auto* exit = std::get_if<ParseExit>(&outcome);
  ASSERT_NE(exit, nullptr) << joined(args) << " was accepted";
  EXPECT_FALSE(exit->to_stdout) << joined(args);
  EXPECT_EQ(exit->exit_code(), 2);
  std::string path = "quillctl";
  for (const auto& a : args) path += " " + a;
  const std::string head = about + "\n\nUsage: " + path + " [OPTIONS] <COMMAND>\n\nCommands:\n";
  EXPECT_EQ(exit->text.substr(0, head.size()), head) << exit->text;
}

// The finished tree, as the parser and the registry see it.
inline const Command& finished_root() {
  static const Command root = [] {
    unsetenv("QUILLCTL_CONTEXT");
    Command r = cli_command();
    r.finalize();
    return r;
  }();
  return root;
}

inline const Command* find_command(const std::string& path) {
  const Command* cmd = &finished_root();
  std::istringstream words(path);
  std::string word;
  while (words >> word) {
    cmd = cmd->find_subcommand(word);
    if (!cmd) return nullptr;
  }
  return cmd;
}

inline std::string kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::Text:
      return "text";
    case ValueKind::Path:
      return "path";
    case ValueKind::I64:
      return "i64";
    case ValueKind::U64:
      return "u64";
    case ValueKind::Enum:
      return "enum";
    case ValueKind::None:
      return "flag";
  }
  return "?";
}

// A command's own arguments (no help flag, no propagated globals), one
// compact JSON object each: only the settings that are set are written.
inline std::vector<std::string> declared_args(const std::string& path) {
  std::vector<std::string> out;
  const Command* cmd = find_command(path);
  if (!cmd) return {"no command " + path};
  for (const auto& a : cmd->args()) {
    if (a.is_global() || a.action() == ArgAction::Help || a.action() == ArgAction::Version) continue;
    J j = J::object();
    j["id"] = a.id();
    if (a.long_name()) j["long"] = *a.long_name();
    if (a.takes_value()) j["value"] = a.value_name();
    j["kind"] = kind_name(a.kind());
    if (a.is_required()) j["required"] = true;
    if (a.action() == ArgAction::Append) j["multiple"] = true;
    if (a.takes_value() && !a.default_values().empty()) j["default"] = a.default_values().front();
    if (!a.help().empty()) j["help"] = a.help();
    out.push_back(j.dump());
  }
  return out;
}

// The argument groups a command declares, as "id[members]" with "!" for an
// exclusive group.
inline std::vector<std::string> declared_groups(const std::string& path) {
  std::vector<std::string> out;
  const Command* cmd = find_command(path);
  if (!cmd) return {"no command " + path};
  for (const auto& g : cmd->groups()) {
    std::string line = g.id + (g.multiple ? "" : "!") + "[";
    for (size_t i = 0; i < g.members.size(); ++i) line += (i ? "," : "") + g.members[i];
    out.push_back(line + "]");
  }
  return out;
}

}  // namespace qm::args_test
