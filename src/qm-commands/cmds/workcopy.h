// Bodies of the working-copy commands that fetch revisions: `spec pull`,
// `restore` and `log`, and the revision look-ups `rebase` shares.
#pragma once

#include <cstdint>

#include "qm-commands/cmds/workcopy_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-workcopy/tree.h"

namespace qm {

// The newest revision of the spec tree: the first item of the revision list
// (newest first), asked for with limit=1.
Result<int64_t> latest_revision(CommandContext& ctx);
// The files of one revision, from its archive, read whole before anything
// is written.
Result<SpecFiles> fetch_revision_files(CommandContext& ctx, int64_t revision);

// Writes a revision into a directory and makes it (or keeps it) a working
// copy; refuses a directory inside another working copy, a working copy
// with changes, and a directory that already holds spec files.
Status run_spec_pull(const PullArgs& args, CommandContext& ctx);
// Writes the content the files had at a revision, or removes those the
// revision lacks; base.json stays as it is.
Status run_restore(const RestoreArgs& args, CommandContext& ctx);
// The revisions that changed a file, or the whole tree.
Status run_log(const LogArgs& args, CommandContext& ctx);

}  // namespace qm
