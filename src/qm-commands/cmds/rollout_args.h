// Arguments of the rollout and pin commands.
// Each define_* adds its arguments or subcommands to the command it is given;
// each extract_* turns that command's matches into the value.
#pragma once

#include "qm-commands/argparse.h"
#include "qm-core/result.h"

namespace qm {

struct RolloutCommand {};
void define_rollout_commands(Command& cmd);
Result<RolloutCommand> extract_rollout_command(const ArgMatches& matches);

struct PinCommand {};
void define_pin_commands(Command& cmd);
Result<PinCommand> extract_pin_command(const ArgMatches& matches);

}  // namespace qm
