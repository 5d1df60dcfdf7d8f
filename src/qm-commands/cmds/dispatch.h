// The dispatcher: runs the body of a parsed command through its row of the
// command table; `login` and `context` are run by quillctl itself, against
// the contexts file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/cli.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// Runs the command with the context lent for the whole command. The value is
// the command's exit code (0 for a command that completed; `rollout wait`
// chooses 3 itself); a failure is the command's error, which decides the
// exit code. A command whose body is not part of this build fails with a
// plain error naming it, never with a silent success.
Result<uint8_t> dispatch_command(CliCommand command, CommandContext& ctx);

// The command's path, as typed: "status", "rollout start", "team member add".
std::string command_display_name(const CliCommand& command);

// One change of `host label`: set the label to `value`, or remove it.
struct LabelChange {
  std::string key;
  std::optional<std::string> value;  // none: remove

  bool operator==(const LabelChange&) const = default;
};

// Reads the label texts of `host label` in order: a text holding '=' sets
// the label before the first '=' to the rest; otherwise a non-empty text
// ending in '-' removes the label named by the text without it; anything
// else is the usage error "expected KEY=VALUE or KEY-, got {}".
Result<std::vector<LabelChange>> parse_label_changes(const std::vector<std::string>& labels);

// A command body as the dispatcher calls it.
using CommandBody = std::function<Result<uint8_t>(CliCommand& command, CommandContext& ctx)>;

// Test seam: while it lives, the command at `path` runs `body` instead of
// the body of the build. Not for use outside tests.
class ScopedCommandBody {
 public:
  ScopedCommandBody(std::string path, CommandBody body);
  ~ScopedCommandBody();
  ScopedCommandBody(const ScopedCommandBody&) = delete;
  ScopedCommandBody& operator=(const ScopedCommandBody&) = delete;

 private:
  std::string path_;
  CommandBody previous_;
};

}  // namespace qm
