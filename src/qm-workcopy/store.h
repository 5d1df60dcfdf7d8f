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
#include "qm-workcopy/files.h"
#include "qm-workcopy/tree.h"

namespace qm {

inline constexpr std::string_view kWorkingCopyDir = ".quillmarsh";

struct WorkingCopy {
  // The directory holding `.quillmarsh`, as reached from the start directory
  // (not made absolute or canonical).
  std::filesystem::path root;
  BaseInfo base;
};

// The innermost working copy holding the start directory (a `base.json`
// regular file in `.quillmarsh` of it or of an ancestor), or none. Fails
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
Result<SpecFiles> read_working_tree(const std::filesystem::path& directory);

// Whether new content of a spec file counts as the base content: equal
// bytes, or a new content whose canonical text equals the base bytes. A new
// content that fails the local check is always a change.
bool same_spec_content(std::string_view path, std::string_view new_content, std::string_view base_content);

// The overlay: added and modified files with their text, deleted ones as
// none. A base file whose working file became invisible to the scan (a link,
// a dot name) counts as deleted.
Result<WorkingChanges> collect_working_changes(const WorkingCopy& copy);

// Makes `root` a working copy of `revision` holding `files`: removes the
// files of the old base that the revision lacks, writes every file of the
// revision over the working tree, replaces the base and writes base.json
// without a change set. Checks nothing about local changes (the caller
// refuses first), but refuses, before it changes anything, a path that
// crosses a symbolic link.
Result<WorkingCopy> checkout_revision(const std::filesystem::path& root, int64_t revision, const SpecFiles& files);

// Replaces the pristine base with `files`: the new base is written beside
// the old one and then put in its place.
Status write_base_tree(const WorkingCopy& copy, const SpecFiles& files);

// Writes base.json from `copy.base`, atomically.
Status write_base_info(const WorkingCopy& copy);

// Writes the content at the spec path below the root, or removes the file
// (and the directories it leaves empty) when there is none. A caller that
// defers syncs once with sync_filesystem when it is done.
Status write_or_remove_file(const std::filesystem::path& root, std::string_view spec_path,
                            const std::optional<std::string>& content, FileSync sync = FileSync::Now);

}  // namespace qm
