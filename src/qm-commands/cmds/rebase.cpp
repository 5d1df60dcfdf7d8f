#include <string>
#include <vector>

#include <fmt/format.h>

#include "qm-commands/cmds/overlay.h"
#include "qm-commands/cmds/workcopy.h"
#include "qm-commands/output.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/merge.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace {

Status print_rebase(CommandContext& ctx, int64_t from, int64_t to, const std::vector<std::string>& changed,
                    const std::vector<std::string>& conflicts) {
  if (ctx.json) {
    return print_json(ctx, {{"changed", changed}, {"conflicts", conflicts}, {"from", from}, {"revision", to}});
  }
  if (from == to) return print_line(ctx, fmt::format("already at r{}", to));
  std::string text = fmt::format("rebased r{} \u2192 r{}: {} file(s) changed\n", from, to, changed.size());
  for (const auto& path : conflicts) text += fmt::format("conflict: {}\n", path);
  return print_text(ctx, text);
}

}  // namespace

Status run_rebase(CommandContext& ctx) {
  QM_TRY_ASSIGN(WorkingCopy copy, require_working_copy(ctx.start_dir));
  QM_TRY_ASSIGN(const int64_t latest, latest_revision(ctx));
  const int64_t from = copy.base.revision;
  if (latest == from) return print_rebase(ctx, from, latest, {}, {});

  QM_TRY_ASSIGN(const SpecFiles base, read_base_tree(copy));
  QM_TRY_ASSIGN(const SpecFiles working, read_working_tree(copy.root));
  QM_TRY_ASSIGN(const SpecFiles incoming, fetch_revision_files(ctx, latest));
  const RebaseResult result = rebase_working_copy(base, working, incoming, latest);

  // The whole merge is known; refuse before the first write what a write
  // would fail on (a link on the way, a directory in a file's place), so
  // nothing is left half-done for those.
  for (const auto& [path, content] : result.changes) QM_TRY(check_path_writable(copy.root, path));
  std::vector<std::string> changed;
  for (const auto& [path, content] : result.changes) {
    QM_TRY(write_or_remove_file(copy.root, path, content));
    changed.push_back(path);
  }
  // base.json moves last: until it does, the working copy still records the
  // old revision and the rebase can be run again.
  QM_TRY(write_base_tree(copy, incoming));
  copy.base.revision = latest;
  QM_TRY(write_base_info(copy));
  return print_rebase(ctx, from, latest, changed, result.conflicts);
}

}  // namespace qm
