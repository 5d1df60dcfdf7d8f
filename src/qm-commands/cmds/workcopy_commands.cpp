// The working-copy commands: spec pull, status, diff, log, restore, rebase.
#include "qm-commands/cmds/overlay.h"
#include "qm-commands/cmds/workcopy.h"
#include "qm-commands/cmds/workcopy_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

// What `log` lists when no --limit is given.
constexpr uint64_t kDefaultLogLimit = 20;

void define_spec_pull(Command& cmd) {
  cmd.group("PullArgs", {"dir", "revision"});
  cmd.positional("dir").path().help("Directory (default: the current directory)");
  cmd.option("revision").u64().help("Revision (default: the latest)");
}

Result<PullArgs> extract_spec_pull(const ArgMatches& matches) {
  return PullArgs{matches.get_path("dir"), matches.get_u64("revision")};
}

void define_diff(Command& cmd) {
  cmd.group("DiffArgs", {"paths", "stat"});
  cmd.positional("paths").multiple().help("Limit the diff to these files or directories");
  cmd.flag("stat").help("Summary per file; repeated replacements are grouped");
}

Result<DiffArgs> extract_diff(const ArgMatches& matches) {
  DiffArgs args;
  args.paths = matches.get_texts("paths");
  QM_TRY_ASSIGN(args.stat, matches.get_flag("stat"));
  return args;
}

void define_log(Command& cmd) {
  // The default text is made once; a second build of the tree reuses it.
  static const std::string default_limit = std::to_string(kDefaultLogLimit);
  cmd.group("LogArgs", {"path", "limit"});
  cmd.positional("path").help("A file; without it, the revisions of the whole spec");
  cmd.option("limit").u64().default_value(default_limit);
}

Result<LogArgs> extract_log(const ArgMatches& matches) {
  LogArgs args;
  args.path = matches.get_text("path");
  QM_TRY_ASSIGN(args.limit, matches.required_u64("limit"));
  return args;
}

void define_restore(Command& cmd) {
  cmd.group("RestoreArgs", {"revision", "paths"});
  cmd.option("revision").u64().required().help("Revision to take the content from");
  cmd.positional("paths").multiple().required().help("Files to restore");
}

Result<RestoreArgs> extract_restore(const ArgMatches& matches) {
  RestoreArgs args;
  QM_TRY_ASSIGN(args.revision, matches.required_u64("revision"));
  args.paths = matches.get_texts("paths");
  return args;
}

constexpr CommandRow kRows[] = {
    group_row("spec", "Spec trees"),
    {"spec pull", E::RemoteRead, "Write the spec tree of a revision into a directory (default: latest revision)",
     args_of<define_spec_pull, extract_spec_pull>, body<run_spec_pull>},
    {"status", E::LocalRead, "Changed files against the base; the change set and its state", no_args, body<run_status>},
    {"diff", E::LocalRead, "Diff of the overlay", args_of<define_diff, extract_diff>, body<run_diff>},
    {"log", E::RemoteRead, "Revisions that changed a file, or the whole spec", args_of<define_log, extract_log>,
     body<run_log>},
    {"restore", E::LocalStage, "Write the files' content at revision N into the working copy",
     args_of<define_restore, extract_restore>, body<run_restore>},
    {"rebase", E::LocalStage, "Move the working copy to the latest revision, merging the overlay three-way", no_args,
     body<run_rebase>},
};

}  // namespace

std::span<const CommandRow> workcopy_commands() { return kRows; }

}  // namespace qm
