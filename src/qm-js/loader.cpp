#include "qm-js/loader.h"

#include "qm-core/library_path.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <mutex>

namespace qm::js {
namespace {

std::string executable_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

struct Loaded {
  Engine* engine = nullptr;
  std::string error;
};

Loaded failure(const char* cause) {
  std::string message = "cannot load the JavaScript and WebAssembly engine library " + std::string(kEngineLibraryName);
  if (cause && *cause) message += ": " + std::string(cause);
  return {nullptr, message};
}

Loaded open_engine(const std::vector<std::string>& candidates) {
  void* handle = nullptr;
  std::string opened;
  for (const std::string& candidate : candidates) {
    bool bare = candidate.find('/') == std::string::npos;
    if (!bare && ::access(candidate.c_str(), F_OK) != 0) continue;
    // RTLD_LOCAL: the engine's symbols stay out of the program's namespace.
    handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A library that is there but cannot be opened (libmozjs missing, a
    // damaged file) ends the search: its error says what to install.
    if (!handle) {
      std::string cause = ::dlerror();
      if (bare && cause.starts_with(candidate + ":")) break;  // simply not there
      return failure(cause.c_str());
    }
    opened = candidate;
    break;
  }
  if (!handle) return failure("not found beside the program or in its lib directories");
  auto entry = reinterpret_cast<qm_js_engine_fn>(::dlsym(handle, QM_JS_ENGINE_SYMBOL));
  Engine* engine = entry ? entry(kEngineInterfaceVersion) : nullptr;
  if (!engine) {
    ::dlclose(handle);
    return {nullptr, "the engine library " + opened + " does not match this program"};
  }
  return {engine, {}};  // never closed: the engine lives as long as the process
}

}  // namespace

std::vector<std::string> engine_library_candidates(const std::string& exe_dir) {
  std::string name(kEngineLibraryName);
  std::vector<std::string> out;
  if (!exe_dir.empty()) {
    out.push_back(exe_dir + "/" + name);
    out.push_back(exe_dir + "/lib/" + name);
    out.push_back(exe_dir + "/../lib/quillctl/" + name);
    out.push_back(exe_dir + "/../lib/" + name);
  }
  out.push_back(name);
  return out;
}

Result<Engine*> load_engine() {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] {
    std::vector<std::string> candidates = engine_library_candidates(executable_dir());
    std::vector<std::string> dirs = program_library_dirs();
    std::string bare = candidates.back();
    candidates.pop_back();
    for (const std::string& dir : dirs) candidates.push_back(dir + "/" + bare);
    candidates.push_back(bare);
    loaded = open_engine(candidates);
  });
  if (!loaded.engine) return Error::msg(loaded.error);
  return loaded.engine;
}

Result<Engine*> open_engine_library(const std::vector<std::string>& candidates) {
  Loaded loaded = open_engine(candidates);
  if (!loaded.engine) return Error::msg(loaded.error);
  return loaded.engine;
}

Result<std::optional<ScriptSyntaxError>> check_script_syntax(std::string_view text, const ScriptCheckOptions& options) {
  QM_TRY_ASSIGN(Engine * engine, load_engine());
  return engine->check_script_syntax(text, options);
}

Result<std::unique_ptr<ScriptChecker>> start_script_checker(const ScriptCheckOptions& options) {
  QM_TRY_ASSIGN(Engine * engine, load_engine());
  std::unique_ptr<ScriptChecker> checker = engine->start_script_checker(options);
  if (!checker) return Error::msg("out of memory");
  return checker;
}

}  // namespace qm::js
