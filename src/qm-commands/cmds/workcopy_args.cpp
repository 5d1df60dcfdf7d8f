#include "qm-commands/cmds/workcopy_args.h"

namespace qm {

void define_spec_commands(Command&) {}

Result<SpecCommand> extract_spec_command(const ArgMatches&) { return SpecCommand{}; }

void define_diff_args(Command&) {}

Result<DiffArgs> extract_diff_args(const ArgMatches&) { return DiffArgs{}; }

void define_log_args(Command&) {}

Result<LogArgs> extract_log_args(const ArgMatches&) { return LogArgs{}; }

void define_restore_args(Command&) {}

Result<RestoreArgs> extract_restore_args(const ArgMatches&) { return RestoreArgs{}; }

}  // namespace qm
