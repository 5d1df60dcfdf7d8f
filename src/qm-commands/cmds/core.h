// Options of `login` and `context use`. Their bodies keep the contexts
// file, which lives above the command bodies: the rows (core_commands.cpp)
// hand these options to the program's ContextsFile (context.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qm {

struct LoginArgs {
  std::string server;
  std::optional<std::string> name;
  std::optional<std::filesystem::path> ca_cert;
  bool operator==(const LoginArgs&) const = default;
};

namespace context_cmd {
struct Use {
  std::string name;
  bool operator==(const Use&) const = default;
};
}  // namespace context_cmd

}  // namespace qm
