// A cache of what is known of each file of a working copy, so that `status`
// and `diff` open only the files that changed since they were last looked
// at: `.quillmarsh/stat-index` holds, for each spec path of the tree or the
// base, the status (size, mtime, ctime, inode, device) and the SHA-256 of
// the working file and of the base file, and for a working file that
// differs from its base the result of its local check (the digest of its
// canonical text, or its number of findings) under the build of quillctl
// that made it.
//
// The cache never decides a result on its own. A file is taken as recorded
// only when its status equals the recorded one and it was last changed well
// before the index was made (a later edit within the clock's granularity
// could keep every field: such a file is read again, as git does). An index
// that is absent, damaged (its checksum fails), of another format or from
// another machine is rebuilt; check results of another build are computed
// again. Memory follows the changed files: the index is read line by line
// beside sorted walks of both trees, and written the same way.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/result.h"
#include "qm-workcopy/checked_overlay.h"
#include "qm-workcopy/digest.h"
#include "qm-workcopy/store.h"

namespace qm {

// Whether the caller needs the texts of the changed files (`diff`) or only
// which files changed and how (`status`).
enum class OverlayTexts { kNone, kWanted };

// The overlay of a working copy, exactly as check_working_changes finds it
// from both trees read whole. With OverlayTexts::kNone the texts are left
// out: `base` holds the changed paths the base has with empty texts, and
// each change of a working file has an empty content and no canonical text
// (enough to classify each change and count its findings).
struct ScannedOverlay {
  SpecFiles base;
  CheckedChanges changes;
};
// Brings the index up to date when the store may be written (a failure to
// write it is not an error).
Result<ScannedOverlay> scan_overlay(const WorkingCopy& copy, OverlayTexts texts);

// The digests of both trees, reading only the files the index cannot vouch
// for: what a pull compares the revision's files with. `overlay`, when
// given, gets the overlay as scan_overlay(OverlayTexts::kNone) gives it.
Result<TreeDigests> scan_tree_digests(const WorkingCopy& copy, ScannedOverlay* overlay = nullptr);

// A file a change has just written: its status as written and its content's
// digest; none as the status for a file the change removed.
struct WrittenFile {
  std::string path;
  std::optional<SpecFileStat> stat;
  ContentDigest digest{};
};
// Records in the index what a change of the tree wrote (in any order),
// keeping what the index held for every other file. Called with the lock
// held, after the change is complete; a failure only leaves the files to be
// read again. `since_ns` (the system clock before the change wrote its first
// file) dates the index, so that no file it wrote is vouched for until a
// later scan has read it.
void record_written_files(const std::filesystem::path& root, std::vector<WrittenFile> tree,
                          std::vector<WrittenFile> base, uint64_t since_ns);

}  // namespace qm
