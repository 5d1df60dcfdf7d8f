// Arguments of the secret commands.
// The values the parser produces; their definitions, conversions and bodies
// are rows of the family's table (secret_commands.cpp).
//
// A secret's value is never an argument: `set` reads it from standard input
// or from the --from-file file, so it stays out of the process list, the
// shell history and every parser message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "qm-core/result.h"

namespace qm {

namespace secret_cmd {
struct List {
  std::optional<std::string> owner;
  bool unset = false;  // only referenced secrets without a value
};
struct Show {
  std::string name;
};
struct Set {
  std::string name;
  std::optional<std::filesystem::path> from_file;  // absent: standard input
  std::optional<std::string> message;
};
struct Disable {
  std::string name;
  int64_t version = 0;
};
struct Deliveries {
  std::string name;
};
}  // namespace secret_cmd
using SecretCommand =
    std::variant<secret_cmd::List, secret_cmd::Show, secret_cmd::Set, secret_cmd::Disable, secret_cmd::Deliveries>;

}  // namespace qm
