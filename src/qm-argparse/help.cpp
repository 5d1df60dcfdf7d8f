// The usage line and the help text of a command.
#include <algorithm>

#include "qm-argparse/command.h"
#include "qm-argparse/words.h"

namespace qm {

using namespace argparse_detail;

namespace {

// An exclusive group holding `arg` with other required members, shown once
// in the usage as "<--user <USER>|--team <TEAM>>".
const ArgGroup* required_exclusive_group(const Command& cmd, const Arg& arg) {
  for (const auto& group_id : arg.groups()) {
    const ArgGroup* g = cmd.find_group(group_id);
    if (!g || g->multiple || g->members.size() < 2) continue;
    return g;
  }
  return nullptr;
}

}  // namespace

std::string Command::usage() const {
  std::string line = path_;
  bool optional_options = std::any_of(args_.begin(), args_.end(), [](const Arg& a) {
    return !a.is_positional() && !a.is_hidden() && !a.is_required();
  });
  if (optional_options) line += " [OPTIONS]";
  std::vector<const ArgGroup*> shown_groups;
  for (const auto& a : args_) {
    if (a.is_positional() || a.is_hidden() || !a.is_required()) continue;
    if (const ArgGroup* g = required_exclusive_group(*this, a)) {
      if (std::find(shown_groups.begin(), shown_groups.end(), g) != shown_groups.end()) continue;
      shown_groups.push_back(g);
      std::vector<std::string> parts;
      for (const auto& member : g->members) {
        if (const Arg* m = find_arg(member)) parts.push_back(m->display());
      }
      line += " <" + join(parts, "|") + ">";
      continue;
    }
    line += " " + a.display();
  }
  for (const auto& a : args_) {
    if (!a.is_positional() || a.is_hidden()) continue;
    std::string value = a.is_required() ? "<" + a.value_name() + ">" : "[" + a.value_name() + "]";
    if (a.max_values_per_occurrence() > 1) value += "...";
    line += " " + value;
  }
  if (has_real_subcommands() || subcommand_required_) {
    if (subcommand_required_) {
      line += " <COMMAND>";
    } else if (args_exclude_subcommands_) {
      line += "\n       " + path_ + " <COMMAND>";
    } else {
      line += " [COMMAND]";
    }
  }
  return line;
}

namespace {

std::string option_left_column(const Arg& a) {
  std::string left = a.short_name() ? std::string("-") + *a.short_name() + (a.long_name() ? ", " : "") : "    ";
  if (a.long_name()) left += "--" + *a.long_name();
  if (a.takes_value()) {
    left += " <" + a.value_name() + ">";
    if (a.max_values_per_occurrence() > 1) left += "...";
  }
  return left;
}

std::string positional_left_column(const Arg& a) {
  std::string left = a.is_required() ? "<" + a.value_name() + ">" : "[" + a.value_name() + "]";
  if (a.max_values_per_occurrence() > 1) left += "...";
  return left;
}

std::string arg_help_column(const Arg& a) {
  std::vector<std::string> parts;
  if (!a.help().empty()) parts.push_back(a.help());
  if (a.env_name()) {
    if (a.shows_env_value()) {
      parts.push_back("[env: " + *a.env_name() + "=" + lossy_utf8(a.env_value().value_or("")) + "]");
    } else {
      parts.push_back("[env: " + *a.env_name() + "]");
    }
  }
  if (a.action() != ArgAction::SetTrue && !a.default_values().empty()) {
    parts.push_back("[default: " + join(a.default_values(), ",") + "]");
  }
  if (!a.possible_values().empty()) parts.push_back("[possible values: " + join(a.possible_values(), ", ") + "]");
  return join(parts, " ");
}

void append_section(std::string& out, std::string_view heading,
                    const std::vector<std::pair<std::string, std::string>>& rows) {
  if (rows.empty()) return;
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  out += "\n";
  out += heading;
  out += ":\n";
  for (const auto& [left, right] : rows) {
    std::string line = "  " + left;
    if (!right.empty()) line += std::string(width - left.size() + 2, ' ') + right;
    out += line + "\n";
  }
}

}  // namespace

std::string Command::help_text() const {
  std::string out;
  if (!about_.empty()) out += about_ + "\n\n";
  out += "Usage: " + usage() + "\n";
  std::vector<std::pair<std::string, std::string>> commands, positionals, options;
  for (const auto& sub : subcommands_) commands.emplace_back(sub->name_, sub->about_);
  for (const auto& a : args_) {
    if (a.is_hidden()) continue;
    if (a.is_positional()) {
      positionals.emplace_back(positional_left_column(a), arg_help_column(a));
    } else {
      options.emplace_back(option_left_column(a), arg_help_column(a));
    }
  }
  append_section(out, "Commands", commands);
  append_section(out, "Arguments", positionals);
  append_section(out, "Options", options);
  return out;
}

}  // namespace qm
