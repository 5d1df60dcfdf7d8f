// The pristine base of a working copy as it is stored under `.quillmarsh`:
// one pack file, `base.pack`, holding every file of the base revision
// behind an index of their paths and sizes. Copies made by older versions
// keep the base as a directory tree, `base/`, which is read as it is until
// the next change of the base replaces it with a pack.
//
// The pack is written once, as the data a change stages before it touches
// the user's tree, and renamed into place; it is never changed in place.
// Its form:
//
//   quillctl base 1\n
//   {count}\n
//   {size} {spec path}\n        count lines, paths in byte order
//   the contents, one after another in the order of the index
//
// Bytes after the last content are not part of the base (what a change
// staged for the tree alone) and are ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm-core/result.h"
#include "qm-workcopy/diff_types.h"
#include "qm-workcopy/tree.h"

namespace qm {

inline constexpr std::string_view kBasePackFile = "base.pack";

// The start of a pack holding `files` (path, content; in byte order of the
// paths): its header and index. The contents follow it in the same order.
std::string base_pack_index(const std::vector<std::pair<std::string_view, std::string_view>>& files);

// Checks a pack's text: its header, and an index that fits it. Gives where
// the contents start and where the last one ends, or `why` it is damaged.
struct BasePackLayout {
  uint64_t count = 0;
  uint64_t index_start = 0;     // the first index line
  uint64_t contents_start = 0;  // the first content
  uint64_t end = 0;             // the end of the last content
};
Result<BasePackLayout> check_base_pack(std::string_view text);

// The files of the pristine base of the working copy at `root`, one by one
// in path order, as SpecTreeWalk walks a tree. For a pack (mapped, not read,
// so that only what is looked at is loaded) each file's status is the
// pack's own with the file's size: the pack is never changed in place, so
// the status moves whenever a file of it could have.
class BaseWalk {
 public:
  explicit BaseWalk(const std::filesystem::path& root);
  BaseWalk(BaseWalk&&) noexcept;
  BaseWalk& operator=(BaseWalk&&) noexcept;
  ~BaseWalk();

  // Moves to the next file: false at the end. Fails for a pack that cannot
  // be read or is damaged, and as SpecTreeWalk does for a base directory.
  Result<bool> next();
  // The current file's spec path, status and text ("reading {}" when it
  // cannot be read or is not UTF-8).
  const std::string& path() const;
  const SpecFileStat& stat() const;
  Result<std::string> text() const;
  // Whether the base is a pack (known after the first next()).
  bool packed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qm
