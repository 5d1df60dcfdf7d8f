// Bodies of the rollout commands: list, show, start, the four steering
// commands and wait. A rollout is named as the user wrote it ("3", "RO-3")
// and sent as one path segment; nothing is looked up by a partial match.
#pragma once

#include <cstdint>

#include "qm-commands/cmds/rollout_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

Status run_rollout_list(const rollout_cmd::List& args, CommandContext& ctx);
Status run_rollout_show(const rollout_cmd::Show& args, CommandContext& ctx);
Status run_rollout_start(const rollout_cmd::Start& args, CommandContext& ctx);
Status run_rollout_pause(const rollout_cmd::Pause& args, CommandContext& ctx);
Status run_rollout_resume(const rollout_cmd::Resume& args, CommandContext& ctx);
Status run_rollout_advance(const rollout_cmd::Advance& args, CommandContext& ctx);
Status run_rollout_abort(const rollout_cmd::Abort& args, CommandContext& ctx);

// Polls the rollout every poll interval, writing "RO-{number}: {state}" to
// the error stream whenever its state changes, until it is "completed"
// (exit 0) or "halted" or "aborted" (exit 3); then prints it.
Result<uint8_t> run_rollout_wait(const rollout_cmd::Wait& args, CommandContext& ctx);

}  // namespace qm
