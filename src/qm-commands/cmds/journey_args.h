// Arguments of the journey commands, exploration sessions included.
// The values the parser produces; their definitions, conversions and bodies
// are rows of the family's table (journey_commands.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-core/result.h"

namespace qm {

// `journey explore`: interactive sessions on an exploration runner. Nothing
// is required here; the bodies decide what a missing value means.
namespace explore_cmd {
struct Start {
  std::optional<std::string> url;
  std::optional<std::string> app;
  std::optional<std::filesystem::path> journey;
  std::vector<std::string> allow;
  std::optional<std::string> viewport;
  std::optional<std::string> runner;
  std::optional<std::filesystem::path> screenshot;
};
struct Do {
  std::optional<std::string> script;
  std::optional<std::filesystem::path> file;
  std::optional<std::filesystem::path> screenshot;
  std::optional<std::string> session;
};
struct Snapshot {
  std::optional<std::filesystem::path> screenshot;
  std::optional<std::string> session;
};
struct Stop {
  std::optional<std::string> session;
};
struct List {};
struct Runners {};
struct Pair {};
}  // namespace explore_cmd
using ExploreCommand = std::variant<explore_cmd::Start, explore_cmd::Do, explore_cmd::Snapshot, explore_cmd::Stop,
                                    explore_cmd::List, explore_cmd::Runners, explore_cmd::Pair>;

namespace journey_cmd {
struct List {
  std::optional<std::string> status;
};
struct Show {
  std::string name;
};
struct Run {
  std::string name;
  std::optional<std::string> runner;
};
struct Runs {
  std::string name;
  bool all = false;
};
struct RunShow {
  std::string run;
  std::optional<std::filesystem::path> evidence;
};
struct Try {
  std::filesystem::path file;
  std::optional<std::filesystem::path> out;
  std::optional<std::string> runner;
};
struct Explore {
  ExploreCommand command;
};
struct ImportChrome {
  std::string name;
  std::filesystem::path file;
  std::optional<std::string> owner;
  std::optional<std::string> selector;
  std::optional<std::string> interval;
};
}  // namespace journey_cmd
using JourneyCommand =
    std::variant<journey_cmd::List, journey_cmd::Show, journey_cmd::Run, journey_cmd::Runs, journey_cmd::RunShow,
                 journey_cmd::Try, journey_cmd::Explore, journey_cmd::ImportChrome>;

}  // namespace qm
