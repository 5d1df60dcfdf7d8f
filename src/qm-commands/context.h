// What every command body receives: where it runs, how it reaches the
// service, and where it writes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qm-commands/transport.h"
#include "qm-core/clock.h"
#include "qm-core/io.h"
#include "qm-core/result.h"

namespace qm {

// Opens a transport to a server with a token (and a CA file to trust beside
// the system's), as the contexts file would name them.
using Connector = std::function<Result<std::shared_ptr<Transport>>(
    const std::string& server, const std::string& token, const std::optional<std::filesystem::path>& ca_cert)>;

struct CommandContext;
struct LoginArgs;
namespace context_cmd {
struct Use;
}  // namespace context_cmd

// The commands that keep the contexts file (`login`, `context list`,
// `context use`): the program supplies them, as the file is read and written
// above the command bodies.
class ContextsFile {
 public:
  virtual ~ContextsFile() = default;
  virtual Status login(const LoginArgs& args, CommandContext& ctx) const = 0;
  virtual Status list(CommandContext& ctx) const = 0;
  virtual Status use(const context_cmd::Use& args, CommandContext& ctx) const = 0;
};

struct CommandContext {
  std::filesystem::path start_dir;  // where the working-copy search begins
  std::filesystem::path cache_dir;
  std::chrono::milliseconds poll_interval{2000};
  // The service of the chosen context; none for `login` and `context`,
  // which manage the contexts themselves.
  std::shared_ptr<Transport> transport;
  // How `login` reaches the server it is given, before any context names it.
  Connector connect;
  // The contexts file, and the commands that keep it; none where they are
  // not offered.
  std::filesystem::path config_path;
  const ContextsFile* contexts = nullptr;
  std::unique_ptr<Writer> out;
  std::unique_ptr<Writer> err;
  std::unique_ptr<Reader> input;
  bool interactive = false;  // standard input is a terminal
  // The terminal whose echo is turned off while a secret is typed; -1 for
  // none (input from a pipe, or a test).
  int terminal_fd = -1;
  bool json = false;
  bool no_wait = false;
  // Every sleep and deadline of the command (retry waits, operation polls).
  Clock* clock = &system_clock();
  // The registry documents as the build wrote them from the command table,
  // which `commands --json` prints without building the tree; none where
  // they are built when asked for.
  std::string_view (*prebuilt_registry)(bool assistant) = nullptr;
};

}  // namespace qm
