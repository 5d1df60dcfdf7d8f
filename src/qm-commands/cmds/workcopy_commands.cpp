// The working-copy commands: spec pull, status, diff, log, restore, rebase.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cmds/overlay.h"
#include "qm-commands/cmds/workcopy.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void bind_spec_pull(ArgBinder<PullArgs>& b) {
  b.group("PullArgs");
  b.positional("dir", &PullArgs::dir).help("Directory (default: the current directory)");
  b.option("revision", &PullArgs::revision).help("Revision (default: the latest)");
}

void bind_diff(ArgBinder<DiffArgs>& b) {
  b.group("DiffArgs");
  b.positional("paths", &DiffArgs::paths).help("Limit the diff to these files or directories");
  b.flag("stat", &DiffArgs::stat).help("Summary per file; repeated replacements are grouped");
}

void bind_log(ArgBinder<LogArgs>& b) {
  // The default text is made once; a second build of the tree reuses it.
  static const std::string default_limit = std::to_string(kDefaultLogLimit);
  b.group("LogArgs");
  b.positional("path", &LogArgs::path).help("A file; without it, the revisions of the whole spec");
  b.option("limit", &LogArgs::limit).default_value(default_limit);
}

void bind_restore(ArgBinder<RestoreArgs>& b) {
  b.group("RestoreArgs");
  b.option("revision", &RestoreArgs::revision).required().help("Revision to take the content from");
  b.positional("paths", &RestoreArgs::paths).required().help("Files to restore");
}

constexpr CommandRow kRows[] = {
    group_row("spec", "Spec trees"),
    {"spec pull", E::RemoteRead, "Write the spec tree of a revision into a directory (default: latest revision)",
     bound<bind_spec_pull>, body<run_spec_pull>},
    {"status", E::LocalRead, "Changed files against the base; the change set and its state", no_args, body<run_status>},
    {"diff", E::LocalRead, "Diff of the overlay", bound<bind_diff>, body<run_diff>},
    {"log", E::RemoteRead, "Revisions that changed a file, or the whole spec", bound<bind_log>, body<run_log>},
    {"restore", E::LocalStage, "Write the files' content at revision N into the working copy", bound<bind_restore>,
     body<run_restore>},
    {"rebase", E::LocalStage, "Move the working copy to the latest revision, merging the overlay three-way", no_args,
     body<run_rebase>},
};

}  // namespace

std::span<const CommandRow> workcopy_commands() { return kRows; }

}  // namespace qm
