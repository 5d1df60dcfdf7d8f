// Opens the engine library on first use. The program links only this loader:
// `quillctl --version`, help and every command that needs no engine never
// load SpiderMonkey.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/result.h"
#include "qm-js/engine.h"

namespace qm::js {

// The file name of the engine library.
inline constexpr std::string_view kEngineLibraryName = "libqm-js-engine.so";

// The engine of the process, loaded on the first call; later calls return
// the same engine (or the same error). The library is looked for next to the
// executable, then in the executable's lib directories (../lib/quillctl,
// ../lib), then by the dynamic loader's own search (the executable's run
// path, LD_LIBRARY_PATH).
Result<Engine*> load_engine();

// The places load_engine tries, in order, for an executable in `exe_dir`
// (the last one is the bare file name, for the dynamic loader's search).
std::vector<std::string> engine_library_candidates(const std::string& exe_dir);

// Opens the first candidate that exists (the bare name: whatever the dynamic
// loader finds), without caching; load_engine uses it with the candidates above.
Result<Engine*> open_engine_library(const std::vector<std::string>& candidates);

// Compiles a classic script without running it: nullopt when it compiles,
// else where and why it does not. Fails only when the engine cannot be loaded.
Result<std::optional<ScriptSyntaxError>> check_script_syntax(std::string_view text,
                                                             const ScriptCheckOptions& options = {});

// Starts a syntax checker of the loaded engine (Engine::start_script_checker).
// Fails only when the engine cannot be loaded.
Result<std::unique_ptr<ScriptChecker>> start_script_checker(const ScriptCheckOptions& options = {});

}  // namespace qm::js
