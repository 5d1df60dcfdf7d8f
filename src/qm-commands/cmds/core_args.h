// Options of login, context use and commands; their rows are in
// core_commands.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qm-core/result.h"

namespace qm {

struct LoginArgs {
  std::string server;
  std::optional<std::string> name;
  std::optional<std::filesystem::path> ca_cert;
};

namespace context_cmd {
struct Use {
  std::string name;
};
}  // namespace context_cmd

struct CommandsArgs {
  bool json = false;
  bool assistant = false;
};

}  // namespace qm
