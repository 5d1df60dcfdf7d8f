#include "qm-commands/cmds/secret_args.h"

namespace qm {

void define_secret_commands(Command&) {}

Result<SecretCommand> extract_secret_command(const ArgMatches&) { return SecretCommand{}; }

}  // namespace qm
