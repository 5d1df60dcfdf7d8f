#include "qm-commands/command_table.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

namespace qm {

namespace {

// The families in the order of the command tree.
constexpr std::array kFamilies = {
    core_commands,    workcopy_commands, preview_commands, changeset_commands, fleet_commands,
    rollout_commands, pin_commands,      secret_commands,  journey_commands,   tools_commands,
    import_commands,  catalog_commands,  admin_commands,
};

std::vector<CommandRow> all_rows() {
  std::vector<CommandRow> rows;
  for (auto family : kFamilies) {
    auto table = family();
    rows.insert(rows.end(), table.begin(), table.end());
  }
  return rows;
}

// Whether `path` names a command below `prefix` ("" for the root).
bool is_below(std::string_view path, std::string_view prefix) {
  if (prefix.empty()) return true;
  return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == ' ';
}

std::string_view parent_of(std::string_view path) {
  auto space = path.rfind(' ');
  return space == std::string_view::npos ? std::string_view{} : path.substr(0, space);
}

std::string_view last_name(std::string_view path) {
  auto space = path.rfind(' ');
  return space == std::string_view::npos ? path : path.substr(space + 1);
}

}  // namespace

std::string_view effect_name(Effect effect) {
  switch (effect) {
    case Effect::LocalRead:
      return "local-read";
    case Effect::LocalStage:
      return "local-stage";
    case Effect::RemoteRead:
      return "remote-read";
    case Effect::RemoteStage:
      return "remote-stage";
    case Effect::RemoteRun:
      return "remote-run";
    case Effect::RemoteWrite:
      return "remote-write";
  }
  return "local-read";
}

std::span<const CommandRow> command_rows() {
  static const std::vector<CommandRow> rows = all_rows();
  return rows;
}

const CommandRow* find_command_row(std::string_view path, std::span<const CommandRow> rows) {
  for (const auto& row : rows) {
    if (row.path == path) return &row;
  }
  return nullptr;
}

namespace {

// Adds the rows below `prefix`; with `defined`, only the rows on it get
// their arguments and commands below them, the others are deferred.
void define_rows(Command& cmd, std::string_view prefix, const std::span<const std::string>* defined,
                 std::span<const CommandRow> rows) {
  // The commands made so far by path; a row's parent always comes first.
  std::vector<std::pair<std::string_view, Command*>> made = {{prefix, &cmd}};
  for (const auto& row : rows) {
    if (!is_below(row.path, prefix)) continue;
    Command* parent = nullptr;
    for (auto it = made.rbegin(); it != made.rend() && !parent; ++it) {
      if (it->first == parent_of(row.path)) parent = it->second;
    }
    // Below a group this subtree does not hold, or below a deferred command.
    if (!parent || parent->is_deferred()) continue;
    Command& sub = parent->subcommand(std::string(last_name(row.path)));
    if (row.is_group()) sub.subcommand_required().help_on_empty();
    if (!defined || std::find(defined->begin(), defined->end(), row.path) != defined->end()) {
      if (row.args.define) row.args.define(sub);
    } else {
      sub.deferred();
    }
    sub.about(std::string(row.about));
    made.emplace_back(row.path, &sub);
  }
}

}  // namespace

void define_command_rows(Command& cmd, std::string_view prefix, std::span<const CommandRow> rows) {
  define_rows(cmd, prefix, nullptr, rows);
}

void define_command_rows_along(Command& cmd, std::span<const std::string> defined, std::span<const CommandRow> rows) {
  define_rows(cmd, "", &defined, rows);
}

Result<MatchedCommand> match_command_at(std::string_view prefix, const ArgMatches& matches,
                                        std::span<const CommandRow> rows) {
  std::string path(prefix);
  const ArgMatches* level = &matches;
  const CommandRow* row = prefix.empty() ? nullptr : find_command_row(prefix, rows);
  // Down the chosen subcommands to the command they end at.
  while (const SubcommandMatches* sub = level->subcommand()) {
    std::string below = path.empty() ? sub->name : path + " " + sub->name;
    const CommandRow* next = find_command_row(below, rows);
    if (!next) return unrecognized_subcommand_error(sub->name);
    path = std::move(below);
    row = next;
    level = sub->matches.get();
  }
  if (!row || row->is_group()) return missing_subcommand_error();
  QM_TRY_ASSIGN(CommandOptions options, row->args.read(*level));
  return MatchedCommand{row, std::move(options)};
}

Error mismatched_body() { return Error::msg("a command body was handed the options of another command"); }

}  // namespace qm
