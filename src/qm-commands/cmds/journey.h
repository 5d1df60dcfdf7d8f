// Bodies of the journey commands that talk to the service: list, show, run,
// runs, run-show and try.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// The options of each command; their arguments are bound to these fields in
// the family's table (journey_commands.cpp).
namespace journey_cmd {
struct List {
  std::optional<std::string> status{};
  bool operator==(const List&) const = default;
};
struct Show {
  std::string name{};
  bool operator==(const Show&) const = default;
};
struct Run {
  std::string name{};
  std::optional<std::string> runner{};
  bool operator==(const Run&) const = default;
};
struct Runs {
  std::string name{};
  bool all = false;
  bool operator==(const Runs&) const = default;
};
struct RunShow {
  std::string run{};
  std::optional<std::filesystem::path> evidence{};
  bool operator==(const RunShow&) const = default;
};
struct Try {
  std::filesystem::path file{};
  std::optional<std::filesystem::path> out{};
  std::optional<std::string> runner{};
  bool operator==(const Try&) const = default;
};
}  // namespace journey_cmd

Status run_journey_list(const journey_cmd::List& args, CommandContext& ctx);
Status run_journey_show(const journey_cmd::Show& args, CommandContext& ctx);
// 0 when every runner's result is "passed", else 3 (also without runners).
Result<uint8_t> run_journey_run(const journey_cmd::Run& args, CommandContext& ctx);
Status run_journey_runs(const journey_cmd::Runs& args, CommandContext& ctx);
Status run_journey_run_show(const journey_cmd::RunShow& args, CommandContext& ctx);
// 0 when the try passed, else 3.
Result<uint8_t> run_journey_try(const journey_cmd::Try& args, CommandContext& ctx);

// Whether there is a list and every element's `result` is "passed".
bool all_items_passed(const Json* items);
// Whether the element's `result` is the text "passed".
bool result_passed(const Json& item);
// "{idx}-{kind}.{extension}" of one evidence element of a run; the kind
// keeps no path separator, so the name stays one file of the directory.
std::string evidence_file_name(const Json& element);

}  // namespace qm
