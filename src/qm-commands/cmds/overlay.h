// The commands that show and move the user's overlay of a working copy:
// `status`, `diff` and `rebase`.
#pragma once

#include <string>
#include <vector>

#include "qm-commands/command_table.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// `diff [PATHS]... [--stat]`: no paths means the whole overlay. The paths
// name files of the working copy and are resolved by the body.
struct DiffArgs {
  std::vector<std::string> paths;
  bool stat = false;
  bool operator==(const DiffArgs&) const = default;
};

// "r{revision}[, CS-{number}]", then one line per change: the change word
// padded to 9 characters, the path and, for an added or modified file that
// fails the local check, "  ({} syntax error(s))"; "nothing to submit" when
// there is no change. No request is sent.
Status run_status(CommandContext& ctx);

// The unified diff of every change (limited to the given paths), in path
// order, each new content in its canonical text where it passes the local
// check; with --stat the summary instead.
Status run_diff(const DiffArgs& args, CommandContext& ctx);

// Moves the working copy to the latest revision, merging the user's changes
// three-way. Every file is computed before the first is written; base.json
// moves to the new revision only after all of them are written, so a failed
// rebase can be run again.
Status run_rebase(CommandContext& ctx);

}  // namespace qm
