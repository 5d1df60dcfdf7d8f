// The working-copy commands that fetch revisions: `spec pull`, `restore`
// and `log`, their options and bodies, and the revision look-ups `rebase`
// shares. Texts and paths are passed on as typed: the file arguments name
// files of the working copy and are resolved by the bodies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-workcopy/tree.h"

namespace qm {

// `spec pull [DIR] [--revision REVISION]`: none means the current directory
// and the latest revision.
struct PullArgs {
  std::optional<std::filesystem::path> dir;
  std::optional<uint64_t> revision;
  bool operator==(const PullArgs&) const = default;
};

// What `log` lists when no --limit is given.
inline constexpr uint64_t kDefaultLogLimit = 20;

// `log [PATH] [--limit LIMIT]`: no path means the whole spec.
struct LogArgs {
  std::optional<std::string> path;
  uint64_t limit = kDefaultLogLimit;
  bool operator==(const LogArgs&) const = default;
};

// `restore --revision REVISION PATHS...`: at least one path.
struct RestoreArgs {
  uint64_t revision = 0;
  std::vector<std::string> paths;
  bool operator==(const RestoreArgs&) const = default;
};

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
