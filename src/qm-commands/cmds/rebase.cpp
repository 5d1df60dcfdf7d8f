#include <string>
#include <vector>

#include <fmt/format.h>

#include "qm-commands/cmds/copy_access.h"
#include "qm-commands/cmds/overlay.h"
#include "qm-commands/cmds/workcopy.h"
#include "qm-commands/output.h"
#include "qm-workcopy/digest.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/merge.h"
#include "qm-workcopy/stat_index.h"
#include "qm-workcopy/store.h"
#include "qm-workcopy/tree.h"
#include "qm-workcopy/tree_change.h"

namespace qm {
namespace {

// The working tree, reading only the files the stat index cannot vouch for
// as holding their base's bytes: those are taken from the base.
Result<SpecFiles> read_working_files(const WorkingCopy& copy, const SpecFiles& base) {
  QM_TRY_ASSIGN(const TreeDigests known, scan_tree_digests(copy));
  SpecFiles working;
  for (const auto& [path, digest] : known.work) {
    const ContentDigest* was = find_digest(known.base, path);
    if (auto in_base = base.find(path); was && *was == digest && in_base != base.end()) {
      working.emplace(path, in_base->second);
      continue;
    }
    QM_TRY_ASSIGN(std::string text, read_spec_file(copy.root / path));
    working.emplace(path, std::move(text));
  }
  return working;
}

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
  // A rebase stopped part way was finished when the copy was opened, so a
  // file it merged is never merged again.
  QM_TRY_ASSIGN(WorkingCopy copy, open_working_copy(ctx, LockMode::Shared));
  release_working_copy_locks();
  QM_TRY_ASSIGN(const int64_t latest, latest_revision(ctx));
  if (latest == copy.base.revision) return print_rebase(ctx, latest, latest, {}, {});
  QM_TRY_ASSIGN(const SpecFiles incoming, fetch_revision_files(ctx, latest));
  std::vector<std::string_view> incoming_paths;
  for (const auto& [path, content] : incoming) incoming_paths.push_back(path);
  QM_TRY(check_file_directory_collisions(std::move(incoming_paths)));

  // The merge is decided on the trees as they are under the lock it is
  // written under, not as they were before the fetch: another command may
  // have moved the copy meanwhile, to this revision or past it.
  QM_TRY_ASSIGN(copy, open_working_copy(ctx, LockMode::Exclusive));
  const int64_t from = copy.base.revision;
  if (from >= latest) return print_rebase(ctx, from, from, {}, {});
  QM_TRY_ASSIGN(const SpecFiles base, read_base_tree(copy));
  QM_TRY_ASSIGN(const SpecFiles working, read_working_files(copy, base));
  const RebaseResult result = rebase_working_copy(base, working, incoming, latest);

  TreeChange change;
  change.operation = "rebase";
  change.from = from;
  change.to = latest;
  std::vector<std::string> changed;
  for (const auto& [path, content] : result.changes) {
    change.tree.push_back({path, content ? std::optional<std::string_view>(*content) : std::nullopt});
    changed.push_back(path);
  }
  change.new_base = &incoming;
  copy.base.revision = latest;
  change.base_info = copy.base;
  QM_TRY(apply_tree_change(copy.root, change));
  return print_rebase(ctx, from, latest, changed, result.conflicts);
}

}  // namespace qm
