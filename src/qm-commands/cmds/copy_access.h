// How a command opens the working copy: with the lock its work needs
// (shared to read, exclusive to change), after finishing any change an
// earlier command was stopped in, which it says on standard error.
#pragma once

#include <filesystem>
#include <optional>

#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-workcopy/lock.h"
#include "qm-workcopy/store.h"

namespace qm {

// The working copy holding `start`, locked, or none.
Result<std::optional<WorkingCopy>> open_working_copy(CommandContext& ctx, const std::filesystem::path& start,
                                                     LockMode mode);
// The working copy holding the start directory, locked, or "not in a
// working copy (run `quillctl spec pull` first)".
Result<WorkingCopy> open_working_copy(CommandContext& ctx, LockMode mode);

// Takes the lock of the directory `root` (creating its `.quillmarsh`) and
// finishes an unfinished change there: the way into a first pull.
Status lock_for_change(CommandContext& ctx, const std::filesystem::path& root);

}  // namespace qm
