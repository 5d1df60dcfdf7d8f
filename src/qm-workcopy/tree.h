// The spec files of a directory tree (the user's working tree, or the
// pristine base inside `.quillmarsh`), keyed by spec path.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qm-core/result.h"
#include "qm-workcopy/diff_types.h"

namespace qm {

// SpecFiles (diff_types.h): files read from disk are UTF-8 text; archive
// entries are kept byte for byte.

// Every spec file below `directory`: names beginning with '.' (files and
// directories), symbolic links, names not ending in ".toml" and invalid spec
// paths are skipped; a directory that does not exist gives an empty set.
// Fails with "reading {}" and the directory or file that could not be read
// (a file that is not UTF-8 among them).
Result<SpecFiles> read_spec_tree(const std::filesystem::path& directory);

// What a file's status says of its content without reading it: when all
// four are unchanged, so is the file (barring a write within the clock's
// granularity, which the stat index guards against).
struct SpecFileStat {
  uint64_t size = 0;
  uint64_t mtime_ns = 0;
  uint64_t ctime_ns = 0;
  uint64_t inode = 0;
  uint64_t device = 0;

  bool operator==(const SpecFileStat&) const = default;
};

// The fields of a status that SpecFileStat keeps.
SpecFileStat spec_file_stat(const struct stat& st);

// The spec files read_spec_tree would read, one at a time in the order of
// their spec paths (the order of SpecFiles), each with its status. Holds one
// sorted directory listing per level of the tree, never the whole tree.
class SpecTreeWalk {
 public:
  // A directory that does not exist gives a walk of no file.
  explicit SpecTreeWalk(const std::filesystem::path& directory);
  SpecTreeWalk(SpecTreeWalk&&) noexcept;
  SpecTreeWalk& operator=(SpecTreeWalk&&) noexcept;
  ~SpecTreeWalk();

  // Moves to the next file: false at the end. Fails as read_spec_tree does,
  // and for a spec file that is not a regular file.
  Result<bool> next();
  // The current file's spec path, status and place on disk.
  const std::string& path() const;
  const SpecFileStat& stat() const;
  std::filesystem::path file() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One spec file's text, failing as read_spec_tree does ("reading {}").
Result<std::string> read_spec_file(const std::filesystem::path& path);

// The components of a path as texts: a root as "/", "." and ".." as
// themselves, names with invalid UTF-8 replaced by U+FFFD.
std::vector<std::string> path_component_strings(const std::filesystem::path& path);

// `path` relative to `base` when `base` is a component-wise prefix of it
// (else the whole path), as a '/'-separated spec path; `base` itself gives
// the empty text.
std::string spec_path_under(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace qm
