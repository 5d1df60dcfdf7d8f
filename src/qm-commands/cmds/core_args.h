// Arguments of the commands quillctl runs itself (login, context) and of
// `commands`, and the collection of argument entries for the registry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-commands/argparse.h"
#include "qm-commands/registry_types.h"
#include "qm-core/result.h"

namespace qm {

struct LoginArgs {
  std::string server;
  std::optional<std::string> name;
  std::optional<std::filesystem::path> ca_cert;
};
void define_login_args(Command& cmd);
Result<LoginArgs> extract_login_args(const ArgMatches& matches);

namespace context_cmd {
struct List {};
struct Use {
  std::string name;
};
}  // namespace context_cmd
using ContextCommand = std::variant<context_cmd::List, context_cmd::Use>;
void define_context_commands(Command& cmd);
Result<ContextCommand> extract_context_command(const ArgMatches& matches);

struct CommandsArgs {
  bool json = false;
  bool assistant = false;
};
void define_commands_args(Command& cmd);
Result<CommandsArgs> extract_commands_args(const ArgMatches& matches);

// The registry entry of one argument of a finished tree; none for a hidden
// argument and for the automatic help and version flags.
std::optional<RegistryArg> make_registry_arg(const Arg& arg);
// The entries of a command's own arguments (the propagated globals left out).
std::vector<RegistryArg> collect_registry_args(const std::vector<Arg>& args);
// The entries of the root's global arguments.
std::vector<RegistryArg> collect_registry_global_args(const std::vector<Arg>& args);
std::vector<std::string> possible_value_names(const std::vector<std::string>& values);

}  // namespace qm
