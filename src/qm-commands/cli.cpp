#include "qm-commands/cli.h"

#include <algorithm>
#include <string_view>

#include "qm-commands/command_table.h"

namespace qm {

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

void define_root(Command& cmd) {
  cmd.group("Cli");
  define_global_args(cmd);
  cmd.subcommand_required().help_on_empty();
  cmd.version("1.0.0-rc.2");
  cmd.about("Command-line client of the Quillmarsh management API");
}

}  // namespace

void define_cli(Command& cmd, std::span<const CommandRow> rows) {
  define_root(cmd);
  define_command_rows(cmd, "", rows);
}

Command cli_command(std::span<const CommandRow> rows) {
  Command root("quillctl");
  define_cli(root, rows);
  return root;
}

Command cli_command_along(std::span<const std::string> defined, std::span<const CommandRow> rows) {
  Command root("quillctl");
  define_root(root);
  define_command_rows_along(root, defined, rows);
  return root;
}

Result<Cli> extract_cli(const ArgMatches& matches, std::span<const CommandRow> rows) {
  QM_TRY_ASSIGN(Global global, extract_global_args(matches));
  QM_TRY_ASSIGN(MatchedCommand command, match_command_at("", matches, rows));
  return Cli{std::move(global), command.row, std::move(command.options)};
}

ParseOutcome parse_command_line(const std::vector<std::string>& args, std::string_view long_version,
                                const EnvLookup& env, std::span<const CommandRow> rows) {
  // The tree grows along the words: each time the parser reaches a command
  // not yet defined, that command is added and the words are read again.
  // The commands the leading words name are defined from the start (more
  // defined commands never change what the parser answers).
  std::vector<std::string> defined;
  std::string path;
  for (const std::string& word : args) {
    if (word.empty() || word.front() == '-') break;
    std::string next = path.empty() ? word : path + " " + word;
    if (!find_command_row(next, rows)) break;
    path = std::move(next);
    defined.push_back(path);
  }
  while (true) {
    Command root = cli_command_along(defined, rows);
    root.version(std::string(long_version));
    root.finalize(env);
    auto parsed = parse_args_until_deferred(root, args);
    if (auto* needs = std::get_if<ParseNeeds>(&parsed)) {
      // A tree holds each path once, so a path asked for twice is a defect.
      if (std::find(defined.begin(), defined.end(), needs->path) != defined.end()) {
        return ParseExit{format_parse_error(root, "the command tree cannot define `" + needs->path + "`"), false};
      }
      defined.push_back(std::move(needs->path));
      continue;
    }
    if (auto* stop = std::get_if<ParseExit>(&parsed)) return std::move(*stop);
    auto cli = extract_cli(std::get<ArgMatches>(parsed), rows);
    if (!cli.ok()) return ParseExit{format_parse_error(root, cli.error().display()), false};
    return std::move(cli).value();
  }
}

}  // namespace qm
