// One writer at a time in a working copy: commands that change it hold an
// exclusive lock on `.quillmarsh/lock` (an empty file) until they end,
// readers a shared one,
// so no reader sees a change half made. The kernel drops the lock when its
// holder dies, so a killed command never blocks the next.
#pragma once

#include <filesystem>

#include "qm-core/result.h"

namespace qm {

enum class LockMode { Shared, Exclusive };

// Takes the lock of the working copy at `root` for the rest of the process
// (a second call for the same root keeps the lock, widening a shared one to
// exclusive; the shared one is let go first, so what was read under it must
// be read again). A holder in another process is waited for a short while; then
// the error is "another quillctl command is changing this working copy (pid
// {n})". `.quillmarsh` must exist. A reader in a working copy it may not
// write to goes on without a lock.
Status lock_working_copy(const std::filesystem::path& root, LockMode mode);

// Drops the locks this process holds (the process's end does the same).
void release_working_copy_locks();

}  // namespace qm
