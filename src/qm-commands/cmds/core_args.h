// Arguments of the commands quillctl runs itself (login, context) and of
// `commands`; their rows are in core_commands.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-core/result.h"

namespace qm {

struct LoginArgs {
  std::string server;
  std::optional<std::string> name;
  std::optional<std::filesystem::path> ca_cert;
};

namespace context_cmd {
struct List {};
struct Use {
  std::string name;
};
}  // namespace context_cmd
using ContextCommand = std::variant<context_cmd::List, context_cmd::Use>;

struct CommandsArgs {
  bool json = false;
  bool assistant = false;
};

}  // namespace qm
