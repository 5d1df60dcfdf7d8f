// Bodies of `journey explore`: live sessions on an exploration runner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qm-commands/cmds/journey_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// start, do and snapshot end with 0 when the answer's result is "passed",
// else 3, after printing the whole answer.
Result<uint8_t> run_explore_start(const explore_cmd::Start& args, CommandContext& ctx);
Result<uint8_t> run_explore_do(const explore_cmd::Do& args, CommandContext& ctx);
Result<uint8_t> run_explore_snapshot(const explore_cmd::Snapshot& args, CommandContext& ctx);
Status run_explore_stop(const explore_cmd::Stop& args, CommandContext& ctx);
Status run_explore_list(const explore_cmd::List& args, CommandContext& ctx);
Status run_explore_runners(const explore_cmd::Runners& args, CommandContext& ctx);
Status run_explore_pair(const explore_cmd::Pair& args, CommandContext& ctx);

// The session a subcommand acts on: --session as given, else the user's one
// open session (none or several are usage errors).
Result<std::string> choose_explore_session(CommandContext& ctx, const std::optional<std::string>& session);

}  // namespace qm
