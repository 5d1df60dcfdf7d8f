#include "qm-commands/registry.h"

#include <algorithm>

#include "qm-commands/cli.h"
#include "qm-commands/cmds/core_args.h"

namespace qm {

namespace {

// The assistant's shell calls the program by its own name.
constexpr std::string_view kAssistantProgram = "qm";

using E = Effect;

// Commands the assistant's shell never offers, whatever their effect.
constexpr std::array<std::string_view, 4> kNotForAssistant = {"login", "commands", "context use", "context list"};

}  // namespace

const std::array<EffectRow, 121> EFFECTS = {{
    {"login", E::RemoteRead},
    {"context list", E::LocalRead},
    {"context use", E::LocalStage},
    {"commands", E::LocalRead},
    {"spec pull", E::RemoteRead},
    {"status", E::LocalRead},
    {"diff", E::LocalRead},
    {"log", E::RemoteRead},
    {"restore", E::LocalStage},
    {"rebase", E::LocalStage},
    {"validate", E::RemoteRead},
    {"render", E::RemoteRead},
    {"explain", E::RemoteRead},
    {"impact", E::RemoteRead},
    {"changeset submit", E::RemoteStage},
    {"changeset validate", E::RemoteStage},
    {"changeset revert", E::RemoteStage},
    {"changeset list", E::RemoteRead},
    {"changeset show", E::RemoteRead},
    {"changeset review", E::RemoteWrite},
    {"changeset merge", E::RemoteWrite},
    {"changeset close", E::RemoteWrite},
    {"hosts", E::RemoteRead},
    {"host show", E::RemoteRead},
    {"host label", E::RemoteWrite},
    {"host forget", E::RemoteWrite},
    {"agents", E::RemoteRead},
    {"agents summary", E::RemoteRead},
    {"agent show", E::RemoteRead},
    {"agent config", E::RemoteRead},
    {"agent logs", E::RemoteRead},
    {"agent events", E::RemoteRead},
    {"agent approve", E::RemoteWrite},
    {"agent quarantine", E::RemoteWrite},
    {"agent release", E::RemoteWrite},
    {"agent action", E::RemoteWrite},
    {"agent revoke-credential", E::RemoteWrite},
    {"agent forget", E::RemoteWrite},
    {"agent enroll", E::RemoteWrite},
    {"placements", E::RemoteRead},
    {"releases", E::RemoteRead},
    {"rollout list", E::RemoteRead},
    {"rollout show", E::RemoteRead},
    {"rollout start", E::RemoteWrite},
    {"rollout pause", E::RemoteWrite},
    {"rollout resume", E::RemoteWrite},
    {"rollout advance", E::RemoteWrite},
    {"rollout abort", E::RemoteWrite},
    {"rollout wait", E::RemoteRead},
    {"pin list", E::RemoteRead},
    {"pin create", E::RemoteWrite},
    {"pin delete", E::RemoteWrite},
    {"secret list", E::RemoteRead},
    {"secret show", E::RemoteRead},
    {"secret set", E::RemoteWrite},
    {"secret disable", E::RemoteWrite},
    {"secret deliveries", E::RemoteRead},
    {"journey list", E::RemoteRead},
    {"journey show", E::RemoteRead},
    {"journey run", E::RemoteRun},
    {"journey runs", E::RemoteRead},
    {"journey run-show", E::RemoteRead},
    {"journey try", E::RemoteRun},
    {"journey explore start", E::RemoteRun},
    {"journey explore do", E::RemoteRun},
    {"journey explore snapshot", E::RemoteRun},
    {"journey explore stop", E::RemoteRun},
    {"journey explore list", E::RemoteRead},
    {"journey explore runners", E::RemoteRead},
    {"journey explore pair", E::RemoteWrite},
    {"journey import-chrome", E::LocalStage},
    {"telegraf-parse", E::LocalRead},
    {"vector-vrl", E::LocalRead},
    {"mib", E::LocalRead},
    {"import telegraf", E::LocalStage},
    {"import vector", E::LocalStage},
    {"catalog search", E::RemoteRead},
    {"catalog show", E::RemoteRead},
    {"user list", E::RemoteRead},
    {"user add", E::RemoteWrite},
    {"user disable", E::RemoteWrite},
    {"user enable", E::RemoteWrite},
    {"team list", E::RemoteRead},
    {"team show", E::RemoteRead},
    {"team create", E::RemoteWrite},
    {"team update", E::RemoteWrite},
    {"team delete", E::RemoteWrite},
    {"team member add", E::RemoteWrite},
    {"team member remove", E::RemoteWrite},
    {"role-binding list", E::RemoteRead},
    {"role-binding create", E::RemoteWrite},
    {"role-binding delete", E::RemoteWrite},
    {"service-account list", E::RemoteRead},
    {"service-account create", E::RemoteWrite},
    {"service-account delete", E::RemoteWrite},
    {"token list", E::RemoteRead},
    {"token create", E::RemoteWrite},
    {"token revoke", E::RemoteWrite},
    {"enrollment-token list", E::RemoteRead},
    {"enrollment-token create", E::RemoteWrite},
    {"enrollment-token revoke", E::RemoteWrite},
    {"trust-anchor list", E::RemoteRead},
    {"trust-anchor create", E::RemoteWrite},
    {"trust-anchor delete", E::RemoteWrite},
    {"zone list", E::RemoteRead},
    {"zone create", E::RemoteWrite},
    {"zone delete", E::RemoteWrite},
    {"audit events", E::RemoteRead},
    {"audit sink list", E::RemoteRead},
    {"audit sink create", E::RemoteWrite},
    {"audit sink update", E::RemoteWrite},
    {"audit sink delete", E::RemoteWrite},
    {"assistant providers get", E::RemoteRead},
    {"assistant providers set", E::RemoteWrite},
    {"tenant show", E::RemoteRead},
    {"platform tenant list", E::RemoteRead},
    {"platform tenant show", E::RemoteRead},
    {"platform tenant update", E::RemoteWrite},
    {"platform tenant delete", E::RemoteWrite},
    {"platform catalog import", E::RemoteWrite},
    {"platform audit", E::RemoteRead},
}};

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

std::optional<Effect> effect_of(std::string_view path) {
  for (const auto& row : EFFECTS) {
    if (row.path == path) return row.effect;
  }
  return std::nullopt;
}

namespace {

bool offered_to_assistant(std::string_view path, Effect effect) {
  if (effect == Effect::RemoteWrite) return false;
  return std::find(kNotForAssistant.begin(), kNotForAssistant.end(), path) == kNotForAssistant.end();
}

// A fresh root, completed the way the parser completes it.
Command finished_root() {
  Command root = cli_command();
  root.finalize();
  return root;
}

Result<std::vector<RegistryCommand>> entries_of(const Command& root) {
  std::vector<CommandPath> paths;
  collect_command_paths("", root, paths);
  return make_registry_commands(paths);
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
    if (!effect) return Error::msg("command " + path + " has no effect in EFFECTS");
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
  std::erase_if(entries, [](const RegistryCommand& entry) { return !entry.assistant; });
  return entries;
}

Result<Json> build_registry(bool assistant) {
  QM_TRY_ASSIGN(std::vector<RegistryCommand> entries,
                assistant ? registry_entries_for_assistant() : registry_entries());
  // The global options are read from a root of their own, as the entries
  // were computed on theirs.
  Command root = finished_root();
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

}  // namespace qm
