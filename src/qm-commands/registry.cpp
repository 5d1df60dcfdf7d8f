#include "qm-commands/registry.h"

#include <algorithm>

#include "qm-commands/cli.h"
#include "qm-commands/output.h"

namespace qm {

namespace {

// The assistant's shell calls the program by its own name.
constexpr std::string_view kAssistantProgram = "qm";

// Commands the assistant's shell never offers, whatever their effect.
constexpr std::array<std::string_view, 4> kNotForAssistant = {"login", "commands", "context use", "context list"};

}  // namespace

const std::vector<EffectRow>& effect_rows() {
  static const std::vector<EffectRow> rows = [] {
    std::vector<EffectRow> out;
    for (const auto& row : command_rows()) {
      if (row.effect) out.push_back({row.path, *row.effect});
    }
    return out;
  }();
  return rows;
}

std::optional<Effect> effect_of(std::string_view path) {
  const CommandRow* row = find_command_row(path);
  return row ? row->effect : std::nullopt;
}

namespace {

bool offered_to_assistant(std::string_view path, Effect effect) {
  if (effect == Effect::RemoteWrite) return false;
  return std::find(kNotForAssistant.begin(), kNotForAssistant.end(), path) == kNotForAssistant.end();
}

// A fresh root, completed the way the parser completes it.
Command finished_root() {
  Command root = cli_command();
  // The registry never shows what the environment holds.
  root.finalize(no_env);
  return root;
}

Result<std::vector<RegistryCommand>> entries_of(const Command& root) {
  std::vector<CommandPath> paths;
  collect_command_paths("", root, paths);
  return make_registry_commands(paths);
}

void keep_assistant_entries(std::vector<RegistryCommand>& entries) {
  std::erase_if(entries, [](const RegistryCommand& entry) { return !entry.assistant; });
}

}  // namespace

void collect_command_paths(const std::string& prefix, const Command& command, std::vector<CommandPath>& out) {
  for (const auto& sub : command.subcommands()) {
    if (sub->is_help_command() || sub->name() == "help") continue;
    std::string path = prefix.empty() ? sub->name() : prefix + " " + sub->name();
    bool group_only = sub->has_real_subcommands() && sub->is_subcommand_required();
    if (!group_only) out.emplace_back(path, sub.get());
    collect_command_paths(path, *sub, out);
  }
}

Result<std::vector<RegistryCommand>> make_registry_commands(const std::vector<CommandPath>& paths) {
  std::vector<RegistryCommand> entries;
  entries.reserve(paths.size());
  for (const auto& [path, command] : paths) {
    std::optional<Effect> effect = effect_of(path);
    if (!effect) return Error::msg("command " + path + " has no effect in the command table");
    RegistryCommand entry;
    entry.name = path;
    entry.effect = *effect;
    entry.about = command->about_text();
    entry.usage = command->usage();
    entry.args = collect_registry_args(command->args());
    entry.assistant = offered_to_assistant(path, *effect);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::vector<RegistryCommand>> registry_entries() { return entries_of(finished_root()); }

Result<std::vector<RegistryCommand>> registry_entries_for_assistant() {
  QM_TRY_ASSIGN(std::vector<RegistryCommand> entries, registry_entries());
  keep_assistant_entries(entries);
  return entries;
}

Result<Json> build_registry(bool assistant) {
  Command root = finished_root();
  QM_TRY_ASSIGN(std::vector<RegistryCommand> entries, entries_of(root));
  if (assistant) keep_assistant_entries(entries);
  Json global_args = Json::array();
  for (const auto& arg : collect_registry_global_args(root.args())) global_args.push_back(registry_arg_to_json(arg));
  Json commands = Json::array();
  for (const auto& entry : entries) commands.push_back(registry_command_to_json(entry));
  return Json{
      {"program", assistant ? std::string(kAssistantProgram) : root.name()},
      {"version", root.version_text()},
      {"global_args", std::move(global_args)},
      {"commands", std::move(commands)},
  };
}

Result<std::string> registry_document_text(bool assistant) {
  QM_TRY_ASSIGN(Json document, build_registry(assistant));
  return json_document_text(document);
}

Json registry_command_to_json(const RegistryCommand& entry) {
  Json args = Json::array();
  for (const auto& arg : entry.args) args.push_back(registry_arg_to_json(arg));
  return Json{
      {"name", entry.name},      {"effect", std::string(effect_name(entry.effect))},
      {"about", entry.about},    {"usage", entry.usage},
      {"args", std::move(args)}, {"assistant", entry.assistant},
  };
}

Json registry_arg_to_json(const RegistryArg& arg) {
  Json out = {
      {"name", arg.name},         {"positional", arg.positional},
      {"required", arg.required}, {"takes_value", arg.takes_value},
      {"multiple", arg.multiple}, {"help", arg.help},
  };
  if (arg.long_name) out["long"] = *arg.long_name;
  if (arg.short_name) out["short"] = std::string(1, *arg.short_name);
  if (!arg.values.empty()) out["values"] = arg.values;
  if (arg.default_value) out["default"] = *arg.default_value;
  return out;
}

std::optional<RegistryArg> make_registry_arg(const Arg& arg) {
  if (arg.is_hidden() || arg.action() == ArgAction::Help || arg.action() == ArgAction::Version) return std::nullopt;
  RegistryArg entry;
  entry.name = arg.id();
  entry.long_name = arg.long_name();
  entry.short_name = arg.short_name();
  entry.positional = arg.is_positional();
  entry.required = arg.is_required();
  entry.takes_value = arg.takes_value();
  entry.multiple = arg.action() == ArgAction::Append || arg.max_values_per_occurrence() > 1;
  if (arg.takes_value()) entry.values = possible_value_names(arg.possible_values());
  if (!arg.default_values().empty()) entry.default_value = arg.default_values().front();
  entry.help = arg.help();
  return entry;
}

namespace {

std::vector<RegistryArg> collect_where(const std::vector<Arg>& args, bool global) {
  std::vector<RegistryArg> out;
  for (const auto& arg : args) {
    if (arg.is_global() != global) continue;
    if (auto entry = make_registry_arg(arg)) out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace

std::vector<RegistryArg> collect_registry_args(const std::vector<Arg>& args) { return collect_where(args, false); }

std::vector<RegistryArg> collect_registry_global_args(const std::vector<Arg>& args) {
  return collect_where(args, true);
}

std::vector<std::string> possible_value_names(const std::vector<std::string>& values) { return values; }

}  // namespace qm
