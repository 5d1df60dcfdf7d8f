// Arguments of the change-set commands.
// Each define_* adds its arguments or subcommands to the command it is given;
// each extract_* turns that command's matches into the value.
#pragma once

#include "qm-commands/argparse.h"
#include "qm-core/result.h"

namespace qm {

struct ChangesetCommand {};
void define_changeset_commands(Command& cmd);
Result<ChangesetCommand> extract_changeset_command(const ArgMatches& matches);

}  // namespace qm
