// A change of several files of a working copy (a pull, a rebase, a restore,
// an import) made so that it is whole whatever instant the process dies at.
//
// Everything is decided and every path checked before the first write. The
// new contents are then written into one pack file under `.quillmarsh`
// (when the change replaces the pristine base, the pack starts as the new
// base pack, pristine_base.h), and beside it the record of the change
// (`pending.json`): the operation, its revisions, the base record to write
// and the list of files to write or remove. Both are flushed to disk before
// the user's tree is touched. The files are then written in the record's
// order (each to a temporary file under `.quillmarsh/staging` renamed into
// place), the pack linked into place as the new base, base.json written
// once, and the record removed. A command that finds a record finishes that
// list first: every step can be done again with the same result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/result.h"
#include "qm-workcopy/base_info.h"

namespace qm {

// One file of the tree or of the base: its new content, or none to remove it
// (and the directories that leaves empty).
struct FileChange {
  std::string path;
  std::optional<std::string_view> content;
};

struct TreeChange {
  std::string operation;  // "pull", "rebase", "restore", "import"
  std::optional<int64_t> from;
  int64_t to = 0;
  std::vector<FileChange> tree;  // the user's files, in the order applied
  // The whole new pristine base, when the change replaces it.
  const std::map<std::string, std::string>* new_base = nullptr;
  std::optional<BaseInfo> base_info;
};

// What an earlier command left unfinished and this one finished.
struct FinishedChange {
  std::string operation;
  int64_t to = 0;
  // Files of the user's tree that changed after the change was recorded:
  // left as they are, so they show as the user's changes.
  std::vector<std::string> kept;
};

// Refuses, before it writes anything, a path that is not a valid spec path,
// a name longer than the file system holds, a link or a file of another
// kind in the way, and a path that the change needs both as a file and as a
// directory; then makes the change as described above. The caller holds the
// working copy's exclusive lock.
Status apply_tree_change(const std::filesystem::path& root, const TreeChange& change);

// Whether `.quillmarsh` of the root holds the record of an unfinished change.
bool has_pending_change(const std::filesystem::path& root);

// Finishes the change an earlier command recorded and was stopped in, if
// any, and removes what an interrupted command left under `.quillmarsh`
// (staging, temporary files). A record of another format version is an
// error that names the files to remove. The caller holds the exclusive lock.
Result<std::optional<FinishedChange>> finish_pending_change(const std::filesystem::path& root);

// For tests: the rename that moves a written file into place, so that a
// tree reaching into another file system can be simulated.
void set_rename_for_tests(int (*rename_at)(int, const char*, int, const char*));

// "{a} is both a file and the directory of {b}" for the first path in
// `paths` that another one needs as its directory.
Status check_file_directory_collisions(std::vector<std::string_view> paths);

}  // namespace qm
