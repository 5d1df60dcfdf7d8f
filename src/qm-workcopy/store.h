// The working copy on disk: the user's files at their spec paths under the
// root, and beside them `.quillmarsh` with the pristine base revision
// (`base/`) and the base record (`base.json`). The overlay, the user's
// changes, is never stored: it is computed from the two trees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qm-core/result.h"
#include "qm-workcopy/base_info.h"
#include "qm-workcopy/diff_types.h"
#include "qm-workcopy/digest.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/tree.h"

namespace qm {

inline constexpr std::string_view kWorkingCopyDir = ".quillmarsh";
// The pristine base below it (pristine_base.h: a pack, or this directory
// in copies of older versions), and the record of what it is.
inline constexpr std::string_view kBaseDir = "base";
inline constexpr std::string_view kBaseInfoFile = "base.json";

struct WorkingCopy {
  // The directory holding `.quillmarsh`, as reached from the start directory
  // (not made absolute or canonical).
  std::filesystem::path root;
  BaseInfo base;
};

// The innermost working copy holding the start directory (a `base.json`
// regular file in `.quillmarsh` of it or of an ancestor, or the record of a
// change not yet finished, then with a default base), or none. Fails
// only when a `base.json` was found and could not be read ("reading {}: ..."
// when it does not parse).
Result<std::optional<WorkingCopy>> find_working_copy(const std::filesystem::path& start);
// find_working_copy, with none the error "not in a working copy (run
// `quillctl spec pull` first)".
Result<WorkingCopy> require_working_copy(const std::filesystem::path& start);

std::filesystem::path base_directory(const std::filesystem::path& root);
std::filesystem::path base_info_path(const std::filesystem::path& root);

// The pristine base, and the spec files of a directory (the user's tree
// when given the root).
Result<SpecFiles> read_base_tree(const WorkingCopy& copy);
Result<SpecFiles> read_base_tree(const std::filesystem::path& root);
Result<SpecFiles> read_working_tree(const std::filesystem::path& directory);

// Whether new content of a spec file counts as the base content: equal
// bytes, or a new content whose canonical text equals the base bytes. A new
// content that fails the local check is always a change.
bool same_spec_content(std::string_view path, std::string_view new_content, std::string_view base_content);

// The overlay: added and modified files with their text, deleted ones as
// none. A base file whose working file became invisible to the scan (a link,
// a dot name) counts as deleted.
Result<WorkingChanges> collect_working_changes(const WorkingCopy& copy);

// Makes `root` a working copy of `revision` holding `files`, as one change
// (tree_change.h): removes the files of the old base that the revision
// lacks, writes every file of the revision that differs from the working
// tree, updates the base and writes base.json with `keep` as its change set.
// Checks nothing about local changes (the caller refuses first), but
// refuses, before it changes anything, a path that crosses a symbolic link
// and a path the revision holds both as a file and as a directory. The
// caller holds the exclusive lock. The second form is given what the caller
// already knows of the trees: the digest of each file.
Result<WorkingCopy> checkout_revision(const std::filesystem::path& root, int64_t revision, const SpecFiles& files,
                                      std::optional<ChangeSetRef> keep = std::nullopt);
Result<WorkingCopy> checkout_revision(const std::filesystem::path& root, int64_t revision, const SpecFiles& files,
                                      std::optional<ChangeSetRef> keep, const TreeDigests& known);

// Writes base.json from `copy.base`, atomically.
Status write_base_info(const WorkingCopy& copy);

}  // namespace qm
