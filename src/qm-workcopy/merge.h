// The line-based three-way merge behind `rebase`, and the per-file decision
// over a whole tree. Both are computations on texts in memory: they read
// and write nothing, so the caller can apply the result only once all of it
// is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm-workcopy/diff_types.h"
#include "qm-workcopy/line_diff.h"
#include "qm-workcopy/store.h"

namespace qm {

// One change of a side against the base: base lines [start, end) give way
// to `lines` (start == end: an insertion before base line `start`).
struct MergeHunk {
  size_t start = 0;
  size_t end = 0;
  Lines lines;

  bool operator==(const MergeHunk&) const = default;
};

struct MergeResult {
  std::string text;
  size_t conflicts = 0;
};

// Stands for the side that deleted a file in a rebase's conflict block.
inline constexpr std::string_view kDeletedPlaceholder = "# (deleted)\n";
// The label of the user's side in conflict blocks.
inline constexpr std::string_view kWorkingCopyLabel = "working copy";

// Merges ours and theirs, two edits of base, line by line (lines end after
// each LF). Changes that overlap or touch and differ become a conflict
// block:
//   <<<<<<< {label_ours}
//   ours
//   =======
//   theirs
//   >>>>>>> {label_theirs}
// Identical changes are taken once. Never fails.
MergeResult merge3(std::string_view base, std::string_view ours, std::string_view theirs, std::string_view label_ours,
                   std::string_view label_theirs);

// The changes turning the base lines into the side's lines, in order, none
// touching the next.
std::vector<MergeHunk> merge3_hunks(const Lines& base, const Lines& side);

// Base lines [start, end) with the given hunks (inside that range, in
// order) applied.
Lines merge3_apply(const Lines& base, size_t start, size_t end, std::span<const MergeHunk> hunks);

// What a rebase does to the working tree: per path the new content or
// removal (a path absent is left alone), and the paths whose new content
// holds conflict blocks, in path order.
struct RebaseResult {
  WorkingChanges changes;
  std::vector<std::string> conflicts;
};

// Whether a working file counts as unchanged against its base content.
using SameContent =
    std::function<bool(std::string_view path, std::string_view working_content, std::string_view base_content)>;

// The decision for every path of the pristine base, the working tree and
// the incoming revision `revision` (used in the "r{revision}" label).
// `same` says whether a working file is unchanged against the base: by
// default its bytes or its canonical text equal the base's.
RebaseResult rebase_working_copy(const SpecFiles& base, const SpecFiles& working, const SpecFiles& incoming,
                                 int64_t revision, const SameContent& same = same_spec_content);

}  // namespace qm
