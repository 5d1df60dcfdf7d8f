// The command registry: every command of the tree with its effect, about
// text, usage and arguments, read back from the same definition the parser
// uses, plus the table of effects that only this file knows.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm-commands/argparse.h"
#include "qm-commands/registry_types.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// What running a command touches, from harmless to changing the service.
enum class Effect { LocalRead, LocalStage, RemoteRead, RemoteStage, RemoteRun, RemoteWrite };

// "local-read", "local-stage", "remote-read", "remote-stage", "remote-run",
// "remote-write": the JSON and table form.
std::string_view effect_name(Effect effect);

struct EffectRow {
  std::string_view path;  // command names below the root, one space apart
  Effect effect;
};

// One row per command path, in the order of the command tree. A command
// added to the definition needs its row here.
extern const std::array<EffectRow, 121> EFFECTS;

// The effect of a path, or none when EFFECTS has no row for it.
std::optional<Effect> effect_of(std::string_view path);

struct RegistryCommand {
  std::string name;  // the command path, e.g. "pin create"
  Effect effect = Effect::LocalRead;
  std::string about;
  std::string usage;  // without "Usage: "; may hold a second line
  std::vector<RegistryArg> args;
  bool assistant = false;  // offered by the assistant's shell
};

// A command path with its command in a finished tree (the tree outlives it).
using CommandPath = std::pair<std::string, const Command*>;

// Walks the subcommands of `command` in declaration order, appending every
// command that gets an entry: the automatic `help` is skipped, and a group
// that requires its subcommand contributes only its subcommands.
void collect_command_paths(const std::string& prefix, const Command& command, std::vector<CommandPath>& out);

// The entries of the walked commands, in order. A path without an EFFECTS
// row is a defect of the program: "command {} has no effect in EFFECTS".
Result<std::vector<RegistryCommand>> make_registry_commands(const std::vector<CommandPath>& paths);

// All 121 entries, in walk order, from a freshly built tree.
Result<std::vector<RegistryCommand>> registry_entries();
// The entries the assistant's shell offers (68), in the same order.
Result<std::vector<RegistryCommand>> registry_entries_for_assistant();

// The registry document: program ("qm" for the assistant view, else
// "quillctl"), version, global_args and commands.
Result<Json> build_registry(bool assistant);

// Every key always present: name, effect, about, usage, args, assistant.
Json registry_command_to_json(const RegistryCommand& entry);
// name, positional, required, takes_value, multiple and help always; long,
// short and default when present; values when not empty.
Json registry_arg_to_json(const RegistryArg& arg);

}  // namespace qm
