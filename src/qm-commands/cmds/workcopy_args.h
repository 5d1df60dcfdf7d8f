// Options of the working-copy commands: spec pull, diff, log, restore
// (`status` and `rebase` take none); their arguments are bound to these
// fields in the family's table (workcopy_commands.cpp). Texts and paths are
// passed on as typed: the file arguments name files of the working copy and
// are resolved by the command bodies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qm-core/result.h"

namespace qm {

// `spec pull [DIR] [--revision REVISION]`: none means the current directory
// and the latest revision.
struct PullArgs {
  std::optional<std::filesystem::path> dir;
  std::optional<uint64_t> revision;
};

// `diff [PATHS]... [--stat]`: no paths means the whole overlay.
struct DiffArgs {
  std::vector<std::string> paths;
  bool stat = false;
};

// `log [PATH] [--limit LIMIT]`: no path means the whole spec.
struct LogArgs {
  std::optional<std::string> path;
  uint64_t limit = 20;
};

// `restore --revision REVISION PATHS...`: at least one path.
struct RestoreArgs {
  uint64_t revision = 0;
  std::vector<std::string> paths;
};

}  // namespace qm
