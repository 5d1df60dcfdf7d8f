// The local side of the journey commands: a Journey file named on the
// command line, the --viewport argument, the evidence bundle of `journey
// try --out` and the screenshot of an exploration session.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-spec/objects.h"

namespace qm {

struct LoadedJourney {
  std::string path;  // its spec path
  std::string text;  // the whole file
  Journey journey;
};

// Reads and checks the Journey file FILE (relative to the start directory).
// Its spec path is its place below the working-copy root when it lies there,
// else "journeys/{file name}". A file that fails the check: "{FILE}: {the
// findings joined by "; "}"; another kind: the usage error "{FILE} is a
// {Kind}, not a Journey".
Result<LoadedJourney> load_journey_file(CommandContext& ctx, const std::filesystem::path& file);

// "1280x800" (or "X", an optional '+' before each number) as {"width",
// "height"}; else the usage error "--viewport {}: expected WIDTHxHEIGHT".
Result<Json> parse_viewport(std::string_view text);

// Writes result.json (the answer without the evidence contents) and one file
// per evidence part into `dir`, each part under the final component of its
// name, so no name leaves the directory. The paths written, result.json
// first.
Result<std::vector<std::filesystem::path>> write_evidence_bundle(const std::filesystem::path& dir, const Json& answer);

// Takes the base64 "screenshot" out of a session answer; with a FILE it is
// written there (relative to the start directory, whole or not at all) and
// the path is returned.
Result<std::optional<std::filesystem::path>> save_session_screenshot(const CommandContext& ctx, Json& answer,
                                                                     const std::optional<std::filesystem::path>& file);

}  // namespace qm
