#include "qm-commands/cmds/rollout_args.h"

namespace qm {

void define_rollout_commands(Command&) {}

Result<RolloutCommand> extract_rollout_command(const ArgMatches&) { return RolloutCommand{}; }

void define_pin_commands(Command&) {}

Result<PinCommand> extract_pin_command(const ArgMatches&) { return PinCommand{}; }

}  // namespace qm
