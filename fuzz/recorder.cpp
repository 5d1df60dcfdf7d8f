// Chrome DevTools Recorder exports into Journey documents. The script's
// syntax check is the JavaScript engine's; here every script compiles.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "qm-core/json_reader.h"
#include "qm-core/text.h"
#include "qm-journey/recorder_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto recording = qm::parse_json(qm::fuzz::as_text(data, size));
  if (!recording.ok()) return 0;
  qm::JourneyImportOptions options;
  options.name = "fuzz";
  options.owner = "admins";
  const qm::ScriptCompiler compiles = [](std::string_view) { return std::optional<qm::CompileFailure>(); };
  auto imported = qm::import_chrome_recording(options, *recording, compiles);
  if (imported.ok()) qm::fuzz::require(qm::is_valid_utf8(imported->content), "a Journey document is UTF-8");
  return 0;
}
