// Arguments of the working-copy commands: spec pull, diff, log, restore.
// Each define_* adds its arguments or subcommands to the command it is given;
// each extract_* turns that command's matches into the value.
#pragma once

#include "qm-commands/argparse.h"
#include "qm-core/result.h"

namespace qm {

struct SpecCommand {};
void define_spec_commands(Command& cmd);
Result<SpecCommand> extract_spec_command(const ArgMatches& matches);

struct DiffArgs {};
void define_diff_args(Command& cmd);
Result<DiffArgs> extract_diff_args(const ArgMatches& matches);

struct LogArgs {};
void define_log_args(Command& cmd);
Result<LogArgs> extract_log_args(const ArgMatches& matches);

struct RestoreArgs {};
void define_restore_args(Command& cmd);
Result<RestoreArgs> extract_restore_args(const ArgMatches& matches);

}  // namespace qm
