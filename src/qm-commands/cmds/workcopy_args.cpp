#include "qm-commands/cmds/workcopy_args.h"

#include <string>

namespace qm {

namespace {

// What `log` lists when no --limit is given.
constexpr uint64_t kDefaultLogLimit = 20;

}  // namespace

void define_pull_args(Command& cmd) {
  cmd.group("PullArgs", {"dir", "revision"});
  cmd.positional("dir").path().help("Directory (default: the current directory)");
  cmd.option("revision").u64().help("Revision (default: the latest)");
}

void define_spec_commands(Command& cmd) {
  Command& pull = cmd.subcommand("pull");
  define_pull_args(pull);
  pull.about("Write the spec tree of a revision into a directory (default: latest revision)");
}

Result<SpecCommand> extract_spec_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  if (sub->name == "pull") {
    const ArgMatches& m = *sub->matches;
    return SpecCommand{spec_cmd::Pull{PullArgs{m.get_path("dir"), m.get_u64("revision")}}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_diff_args(Command& cmd) {
  cmd.group("DiffArgs", {"paths", "stat"});
  cmd.positional("paths").multiple().help("Limit the diff to these files or directories");
  cmd.flag("stat").help("Summary per file; repeated replacements are grouped");
}

Result<DiffArgs> extract_diff_args(const ArgMatches& matches) {
  DiffArgs args;
  args.paths = matches.get_texts("paths");
  QM_TRY_ASSIGN(args.stat, matches.get_flag("stat"));
  return args;
}

void define_log_args(Command& cmd) {
  // The default text is made once; a second build of the tree reuses it.
  static const std::string default_limit = std::to_string(kDefaultLogLimit);
  cmd.group("LogArgs", {"path", "limit"});
  cmd.positional("path").help("A file; without it, the revisions of the whole spec");
  cmd.option("limit").u64().default_value(default_limit);
}

Result<LogArgs> extract_log_args(const ArgMatches& matches) {
  LogArgs args;
  args.path = matches.get_text("path");
  QM_TRY_ASSIGN(args.limit, matches.required_u64("limit"));
  return args;
}

void define_restore_args(Command& cmd) {
  cmd.group("RestoreArgs", {"revision", "paths"});
  cmd.option("revision").u64().required().help("Revision to take the content from");
  cmd.positional("paths").multiple().required().help("Files to restore");
}

Result<RestoreArgs> extract_restore_args(const ArgMatches& matches) {
  RestoreArgs args;
  QM_TRY_ASSIGN(args.revision, matches.required_u64("revision"));
  args.paths = matches.get_texts("paths");
  return args;
}

}  // namespace qm
