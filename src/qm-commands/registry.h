// The command registry: every command of the tree with its effect, about
// text, usage and arguments, read back from the same definition the parser
// uses; the effects come from the command rows (command_table.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm-argparse/argparse.h"
#include "qm-commands/command_table.h"
#include "qm-commands/registry_types.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

struct EffectRow {
  std::string_view path;  // command names below the root, one space apart
  Effect effect;
};

// The effect of every command path (groups have none), in the order of the
// command tree.
const std::vector<EffectRow>& effect_rows();

// The effect of a path, or none when no command row of that path has one.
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

// The entries of the walked commands, in order. A path without an effect is
// a defect of the program: "command {} has no effect in the
// command table".
Result<std::vector<RegistryCommand>> make_registry_commands(const std::vector<CommandPath>& paths);

// All 121 entries, in walk order, from a freshly built tree.
Result<std::vector<RegistryCommand>> registry_entries();
// The entries the assistant's shell offers (68), in the same order.
Result<std::vector<RegistryCommand>> registry_entries_for_assistant();

// The registry document: program ("qm" for the assistant view, else
// "quillctl"), version, global_args and commands.
Result<Json> build_registry(bool assistant);
// The registry document as `commands --json` prints it: indented JSON and a
// newline.
Result<std::string> registry_document_text(bool assistant);

// Every key always present: name, effect, about, usage, args, assistant.
Json registry_command_to_json(const RegistryCommand& entry);
// name, positional, required, takes_value, multiple and help always; long,
// short and default when present; values when not empty.
Json registry_arg_to_json(const RegistryArg& arg);

// The registry entry of one argument of a finished tree; none for a hidden
// argument and for the automatic help and version flags.
std::optional<RegistryArg> make_registry_arg(const Arg& arg);
// The entries of a command's own arguments (the propagated globals left out).
std::vector<RegistryArg> collect_registry_args(const std::vector<Arg>& args);
// The entries of the root's global arguments.
std::vector<RegistryArg> collect_registry_global_args(const std::vector<Arg>& args);
std::vector<std::string> possible_value_names(const std::vector<std::string>& values);

}  // namespace qm
