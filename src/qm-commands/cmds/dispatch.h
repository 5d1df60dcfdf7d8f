// The dispatcher: runs the body of a parsed command through the row it
// matched.
#pragma once

#include <cstdint>

#include "qm-commands/cli.h"
#include "qm-commands/command_table.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// Runs the row's body with the command's options and the context lent for
// the whole command. The value is the command's exit code (0 for a command
// that completed; `rollout wait` chooses 3 itself); a failure is the
// command's error, which decides the exit code. A row without a body fails
// with a plain error naming its command, never with a silent success.
Result<uint8_t> dispatch_command(const CommandRow& row, const CommandOptions& options, CommandContext& ctx);
// The same for a parsed command line.
Result<uint8_t> dispatch_command(const Cli& cli, CommandContext& ctx);

}  // namespace qm
