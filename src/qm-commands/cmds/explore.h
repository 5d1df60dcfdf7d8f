// Bodies of `journey explore`: live sessions on an exploration runner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// The options of start, do, snapshot and stop (list, runners and pair take
// none). Nothing is required here; the bodies decide what a missing value
// means.
namespace explore_cmd {
struct Start {
  std::optional<std::string> url{};
  std::optional<std::string> app{};
  std::optional<std::filesystem::path> journey{};
  std::vector<std::string> allow{};
  std::optional<std::string> viewport{};
  std::optional<std::string> runner{};
  std::optional<std::filesystem::path> screenshot{};
  bool operator==(const Start&) const = default;
};
struct Do {
  std::optional<std::string> script{};
  std::optional<std::filesystem::path> file{};
  std::optional<std::filesystem::path> screenshot{};
  std::optional<std::string> session{};
  bool operator==(const Do&) const = default;
};
struct Snapshot {
  std::optional<std::filesystem::path> screenshot{};
  std::optional<std::string> session{};
  bool operator==(const Snapshot&) const = default;
};
struct Stop {
  std::optional<std::string> session{};
  bool operator==(const Stop&) const = default;
};
}  // namespace explore_cmd

// start, do and snapshot end with 0 when the answer's result is "passed",
// else 3, after printing the whole answer.
Result<uint8_t> run_explore_start(const explore_cmd::Start& args, CommandContext& ctx);
Result<uint8_t> run_explore_do(const explore_cmd::Do& args, CommandContext& ctx);
Result<uint8_t> run_explore_snapshot(const explore_cmd::Snapshot& args, CommandContext& ctx);
Status run_explore_stop(const explore_cmd::Stop& args, CommandContext& ctx);
Status run_explore_list(CommandContext& ctx);
Status run_explore_runners(CommandContext& ctx);
Status run_explore_pair(CommandContext& ctx);

// The session a subcommand acts on: --session as given, else the user's one
// open session (none or several are usage errors).
Result<std::string> choose_explore_session(CommandContext& ctx, const std::optional<std::string>& session);

}  // namespace qm
