// The secret commands: list, show, set, disable, deliveries; their options
// and bodies. A secret's value goes to the service and nowhere else: it is
// never printed, logged, quoted in an error or kept in a file; what the
// commands show of a secret is its metadata.
//
// A secret's value is never an argument: `set` reads it from standard input
// or from the --from-file file, so it stays out of the process list, the
// shell history and every parser message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

namespace secret_cmd {
struct List {
  std::optional<std::string> owner;
  bool unset = false;  // only referenced secrets without a value
  bool operator==(const List&) const = default;
};
// `show` and `deliveries`: one secret by name.
struct Ref {
  std::string name;
  bool operator==(const Ref&) const = default;
};
struct Set {
  std::string name;
  std::optional<std::filesystem::path> from_file;  // absent: standard input
  std::optional<std::string> message;
  bool operator==(const Set&) const = default;
};
struct Disable {
  std::string name;
  int64_t version = 0;
  bool operator==(const Disable&) const = default;
};
}  // namespace secret_cmd

Status run_secret_list(const secret_cmd::List& args, CommandContext& ctx);
Status run_secret_show(const secret_cmd::Ref& args, CommandContext& ctx);
// The value is the bytes of --from-file, else one line of standard input
// without its line end (on a terminal after a prompt, with echo off).
Status run_secret_set(const secret_cmd::Set& args, CommandContext& ctx);
Status run_secret_disable(const secret_cmd::Disable& args, CommandContext& ctx);
Status run_secret_deliveries(const secret_cmd::Ref& args, CommandContext& ctx);

// The text without one final "\r\n", or else one final "\n".
std::string_view strip_line_end(std::string_view text);

}  // namespace qm
