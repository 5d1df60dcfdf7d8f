// Options of the secret commands; their arguments are bound to these fields
// in the family's table (secret_commands.cpp).
//
// A secret's value is never an argument: `set` reads it from standard input
// or from the --from-file file, so it stays out of the process list, the
// shell history and every parser message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace qm
