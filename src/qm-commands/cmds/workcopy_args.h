// Arguments of the working-copy commands: spec pull, diff, log, restore
// (`status` and `rebase` take none). Each define_* adds its arguments or
// subcommands to the command it is given; each extract_* turns that
// command's matches into the value. Texts and paths are passed on as typed:
// the file arguments name files of the working copy and are resolved by the
// command bodies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-commands/argparse.h"
#include "qm-core/result.h"

namespace qm {

// `spec pull [DIR] [--revision REVISION]`: none means the current directory
// and the latest revision.
struct PullArgs {
  std::optional<std::filesystem::path> dir;
  std::optional<uint64_t> revision;
};
void define_pull_args(Command& cmd);

namespace spec_cmd {
struct Pull {
  PullArgs args;
};
}  // namespace spec_cmd
using SpecCommand = std::variant<spec_cmd::Pull>;
void define_spec_commands(Command& cmd);
Result<SpecCommand> extract_spec_command(const ArgMatches& matches);

// `diff [PATHS]... [--stat]`: no paths means the whole overlay.
struct DiffArgs {
  std::vector<std::string> paths;
  bool stat = false;
};
void define_diff_args(Command& cmd);
Result<DiffArgs> extract_diff_args(const ArgMatches& matches);

// `log [PATH] [--limit LIMIT]`: no path means the whole spec.
struct LogArgs {
  std::optional<std::string> path;
  uint64_t limit = 20;
};
void define_log_args(Command& cmd);
Result<LogArgs> extract_log_args(const ArgMatches& matches);

// `restore --revision REVISION PATHS...`: at least one path.
struct RestoreArgs {
  uint64_t revision = 0;
  std::vector<std::string> paths;
};
void define_restore_args(Command& cmd);
Result<RestoreArgs> extract_restore_args(const ArgMatches& matches);

}  // namespace qm
