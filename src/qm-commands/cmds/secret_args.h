// Arguments of the secret commands.
// Each define_* adds its arguments or subcommands to the command it is given;
// each extract_* turns that command's matches into the value.
#pragma once

#include "qm-commands/argparse.h"
#include "qm-core/result.h"

namespace qm {

struct SecretCommand {};
void define_secret_commands(Command& cmd);
Result<SecretCommand> extract_secret_command(const ArgMatches& matches);

}  // namespace qm
