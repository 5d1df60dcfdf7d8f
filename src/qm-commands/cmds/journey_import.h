// `journey import-chrome`: a Chrome Recorder export becomes a Journey file
// of the working copy, its script checked locally.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

namespace journey_cmd {
struct ImportChrome {
  std::string name{};
  std::filesystem::path file{};
  std::optional<std::string> owner{};
  std::optional<std::string> selector{};
  std::optional<std::string> interval{};
  bool operator==(const ImportChrome&) const = default;
};
}  // namespace journey_cmd

// Reads and converts the export, writes journeys/{name}.toml below the root
// of the working copy holding the start directory (else below the start
// directory), replacing an earlier import, and reports the file, dropped
// passwords and the warnings.
Status run_journey_import_chrome(const journey_cmd::ImportChrome& args, CommandContext& ctx);

}  // namespace qm
