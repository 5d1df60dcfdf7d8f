// Writing and removing single files below a directory the user chose (a
// working-copy root, an import target), so that a symbolic link or a ".."
// can never make a write land outside it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "qm-core/result.h"

namespace qm {

// When a written file reaches the disk: before write_file_under returns, or
// whenever the operating system writes it back.
enum class FileSync { Now, Deferred };

// Writes the whole content to `relative` ('/'-separated) below `directory`,
// creating the directory and the missing parents. The file is replaced
// atomically: written to a temporary file beside it (temp_name.h), flushed to disk, then
// renamed over it, so a reader sees the old or the new content, never a
// part. An existing file keeps its permission bits unless `mode` is given.
// Refused: an empty, absolute or "."/".." component in `relative`, and a
// symbolic link at any component below `directory` (the directory itself is
// taken as given). A failure of the final write reads "writing {path}: ...".
Status write_file_under(const std::filesystem::path& directory, std::string_view relative, std::string_view content,
                        std::optional<mode_t> mode = std::nullopt, FileSync sync = FileSync::Now);

// Removes the file at `relative` below `root` (nothing when it does not
// exist), then every directory it leaves empty up to, never including, the
// root. A symbolic link on the way is refused, never followed.
Status remove_file_and_empty_parents(const std::filesystem::path& root, std::string_view relative);

// Fails with the error that writing or removing `relative` below `directory`
// would meet at a symbolic link, a file where a directory is needed, or a
// directory where the file is; succeeds when the way is clear. Lets a caller
// refuse before it changes anything.
Status check_path_writable(const std::filesystem::path& directory, std::string_view relative);

// The error of a symbolic link met on the way to a write.
Error symbolic_link_error(const std::filesystem::path& link);

}  // namespace qm
