#include "qm-commands/cmds/changeset_args.h"

namespace qm {

void define_changeset_commands(Command&) {}

Result<ChangesetCommand> extract_changeset_command(const ArgMatches&) { return ChangesetCommand{}; }

}  // namespace qm
