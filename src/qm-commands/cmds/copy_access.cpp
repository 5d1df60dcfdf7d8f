#include "qm-commands/cmds/copy_access.h"

#include <fmt/format.h>

#include "qm-commands/output.h"
#include "qm-workcopy/tree_change.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

Status finish_under_lock(CommandContext& ctx, const fs::path& root) {
  QM_TRY(lock_working_copy(root, LockMode::Exclusive));
  QM_TRY_ASSIGN(std::optional<FinishedChange> finished, finish_pending_change(root));
  if (!finished) return {};
  print_err_line(ctx, fmt::format("finished an interrupted {} to r{}", finished->operation, finished->to));
  for (const std::string& path : finished->kept)
    print_err_line(
        ctx, fmt::format("left {} as it is: it was changed after the interrupted {} began", path, finished->operation));
  return {};
}

}  // namespace

Result<std::optional<WorkingCopy>> open_working_copy(CommandContext& ctx, const fs::path& start, LockMode mode) {
  QM_TRY_ASSIGN(std::optional<WorkingCopy> found, find_working_copy(start));
  if (!found) return found;
  const fs::path root = found->root;
  if (mode == LockMode::Exclusive || has_pending_change(root)) {
    QM_TRY(finish_under_lock(ctx, root));
  } else {
    QM_TRY(lock_working_copy(root, LockMode::Shared));
    // A writer may have been stopped between the look above and the lock.
    if (has_pending_change(root)) QM_TRY(finish_under_lock(ctx, root));
  }
  QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, find_working_copy(root));
  if (!copy || copy->root != root) return std::optional<WorkingCopy>();
  return copy;
}

Result<WorkingCopy> open_working_copy(CommandContext& ctx, LockMode mode) {
  QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, open_working_copy(ctx, ctx.start_dir, mode));
  if (!copy) return Error::msg("not in a working copy (run `quillctl spec pull` first)");
  return std::move(*copy);
}

Status lock_for_change(CommandContext& ctx, const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root / kWorkingCopyDir, ec);
  if (ec) return Error::io(ec.value());
  return finish_under_lock(ctx, root);
}

}  // namespace qm
