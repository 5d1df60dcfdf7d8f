// Turns a Chrome DevTools Recorder export into a Journey spec document whose
// script calls the journey API. The conversion is partial on purpose: a step
// it cannot convert stays in the script as a TODO note holding the step, with
// a warning naming it. It reads no file and sends no request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-journey/element_selector.h"
#include "qm-journey/script_check.h"

namespace qm {

struct JourneyImportOptions {
  std::string name;                     // the journey's object name
  std::string owner;                    // the owning team
  std::optional<std::string> interval;  // default "5m"
  std::optional<Json> selector;         // runner selector in its table form
};

// A value the recording typed that stays in the script as a literal.
struct TypedValue {
  std::string selector;  // the text form of the field's selector
  uint64_t length = 0;   // characters of the value
  uint32_t line = 0;     // 1-based line of its app.fill call in the script
  bool operator==(const TypedValue&) const = default;
};

struct JourneyImport {
  std::string path;     // "journeys/{name}.toml"
  std::string content;  // canonical text of the Journey file
  std::vector<std::string> warnings;
  std::vector<TypedValue> typed_values;
  uint32_t dropped_passwords = 0;
};

// One recorded selector, ranked: a lower rank is a selector that survives
// page changes better.
struct SelectorCandidate {
  ElementSelector selector;
  uint8_t rank = 0;
  std::string source;  // the recorded parts joined with " >> "
};

// "aria/Name[role=\"button\"]" and friends; `parts` is not empty.
SelectorCandidate parse_recorder_selector(const std::vector<std::string>& parts);

// Errors read "invalid recording: {}" (the export is unusable) or "invalid
// journey: {}" (the journey it gives is invalid). The script is checked with
// `compile` for its syntax; the findings become warnings.
Result<JourneyImport> import_chrome_recording(const JourneyImportOptions& options, const Json& recording,
                                              const ScriptCompiler& compile);
// The same with the compilation as a task, started as soon as the script
// exists; an EngineCompileTask made when the command starts has its engine
// ready by then.
Result<JourneyImport> import_chrome_recording(const JourneyImportOptions& options, const Json& recording,
                                              ScriptCompileTask& compile);
// The same with the project's JavaScript engine.
Result<JourneyImport> import_chrome_recording(const JourneyImportOptions& options, const Json& recording);

}  // namespace qm
