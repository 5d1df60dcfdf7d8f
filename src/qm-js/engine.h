// The JavaScript and WebAssembly engine as the rest of the program sees it.
// The engine library (SpiderMonkey) is loaded at run time by the loader
// (qm-js/loader.h); this header is all that the program and the library
// share, so it holds only standard types and pure interfaces, and no
// exception crosses it: the program carries its own copy of the C++
// runtime, the library (like SpiderMonkey) uses the shared one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::js {

// Bumped whenever this header changes in a way the library must match.
inline constexpr uint32_t kEngineInterfaceVersion = 2;

// ---- JavaScript syntax check ----

// Where and why a script does not compile. Line and column count from 1.
struct ScriptSyntaxError {
  uint32_t line = 0;  // 0 when the engine gave no position (out of memory)
  uint32_t column = 0;
  std::string name;  // the error's name, "SyntaxError" for most faults
  std::string message;
};

struct ScriptCheckOptions {
  std::string file_name = "script.js";  // the name the engine gives positions in
  size_t heap_limit = 64u << 20;        // bytes of engine heap the compilation may use
};

// A syntax check whose engine context is made before the script exists: the
// checker's own thread creates the context as soon as it is started, so the
// caller's work meanwhile overlaps it. Destroying the checker waits for that
// thread.
class ScriptChecker {
 public:
  virtual ~ScriptChecker() = default;
  // Compiles `text` as a classic script without running it, on the
  // checker's thread, and waits: nullopt when it compiles. One check per
  // checker; a later call reports an engine error.
  virtual std::optional<ScriptSyntaxError> check(std::string_view text) = 0;
};

// ---- WebAssembly ----

enum class WasmType : uint8_t { i32, i64, f32, f64 };

// One value crossing between the guest and a host function.
struct WasmValue {
  WasmType type = WasmType::i32;
  int64_t i = 0;   // i32 (sign-extended) and i64
  double f = 0.0;  // f32 and f64

  static WasmValue i32(int32_t v) { return {WasmType::i32, v, 0.0}; }
  static WasmValue i64(int64_t v) { return {WasmType::i64, v, 0.0}; }
  int32_t as_i32() const { return static_cast<int32_t>(i); }
};

// The guest's exported linear memory at the moment of a host call; empty
// when the module exports none (or during its start function). It may move
// after the call returns: never keep the pointer.
struct GuestMemory {
  uint8_t* data = nullptr;
  size_t size = 0;
};

// One function the embedder provides, imported by the module as
// module_name.field_name with exactly this signature.
struct HostImport {
  std::string module_name;
  std::string field_name;
  std::vector<WasmType> params;
  std::optional<WasmType> result;
};

// The embedder's side of a run. Called on the run's own thread.
class HostFunctions {
 public:
  virtual ~HostFunctions() = default;
  // Calls import number `index` (into the imports given to run_wasm).
  // Returns false to end the run at once without a trap; the embedder keeps
  // the reason (a process exit, a fault of its own).
  virtual bool call(uint32_t index, std::span<const WasmValue> args, GuestMemory memory, WasmValue& result) = 0;
};

// Thread-safe handle of a run in progress.
class RunControl {
 public:
  virtual ~RunControl() = default;
  // Asks the engine to stop the guest at its next interruption check (loop
  // heads and function entries). Callable from any thread while the run lives.
  virtual void request_interrupt() = 0;
};

// Told when a run's control exists and when it stops existing.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Before the module is instantiated (its start function may already loop).
  virtual void run_started(RunControl& control) = 0;
  // After the guest has stopped; the control must not be used any more.
  virtual void run_finished() = 0;
};

// A module compiled by the engine; shareable between runs and threads.
class CompiledModule {
 public:
  virtual ~CompiledModule() = default;
};

struct CompileFailure {
  std::string message;  // the engine's text, e.g. "wasm validation error: at offset 8: ..."
};
using CompileResult = std::variant<std::shared_ptr<const CompiledModule>, CompileFailure>;

enum class RunEnd {
  returned,     // the entry function returned
  stopped,      // ended without a trap: a host function returned false, or an interrupt was honoured
  failed,       // a trap, a failed instantiation or a missing entry; see message
  engine_error  // the engine could not set up the run (thread, context); see message
};

struct RunOutcome {
  RunEnd end = RunEnd::returned;
  std::string message;
};

struct RunOptions {
  size_t stack_size = 16u << 20;  // of the thread the guest runs on
  std::string entry = "_start";   // export called after instantiation, taking and returning nothing
  // When not empty, the run fails with this message after instantiation
  // instead of calling the entry (the embedder found it missing or mistyped).
  std::string entry_error;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // The engine's implementation version, e.g. "JavaScript-C102.15.1".
  virtual std::string version() const = 0;

  // Compiles `text` as a classic script without running it. nullopt when it
  // compiles.
  virtual std::optional<ScriptSyntaxError> check_script_syntax(std::string_view text,
                                                               const ScriptCheckOptions& options) = 0;

  // Starts a checker; a failure to start its thread is reported by its
  // check. Null only when the checker cannot be allocated.
  virtual std::unique_ptr<ScriptChecker> start_script_checker(const ScriptCheckOptions& options) = 0;

  // Compiles and validates a WebAssembly module.
  virtual CompileResult compile_wasm(std::span<const uint8_t> bytes) = 0;

  // Compiles like compile_wasm and also hands out the engine's serialised
  // form of the compiled code in `serialized` (left empty when the engine
  // gives none for this module), for load_wasm in a later process.
  virtual CompileResult compile_wasm_serialized(std::span<const uint8_t> bytes, std::vector<uint8_t>& serialized) = 0;

  // The module compiled into `serialized` by an engine of the same
  // code_build_id. The bytes must be exactly what the engine produced: the
  // engine checks only that they are of its build, not that they are whole.
  virtual CompileResult load_wasm(std::span<const uint8_t> serialized) = 0;

  // Names the engine build and machine whose serialised code this engine
  // can load: serialised code is loaded only where this is the same.
  virtual std::string code_build_id() = 0;

  // Instantiates the module with the host functions as its imports (every
  // import of the module must be one of them) and calls its entry export, on
  // a new thread with a known stack. Blocks until the guest has stopped.
  virtual RunOutcome run_wasm(const CompiledModule& module, std::span<const HostImport> imports, HostFunctions& host,
                              RunObserver& observer, const RunOptions& options) = 0;
};

}  // namespace qm::js

// The one symbol the engine library exports: the engine of the process, or
// null when the interface versions differ.
extern "C" {
using qm_js_engine_fn = qm::js::Engine* (*)(uint32_t interface_version);
}
#define QM_JS_ENGINE_SYMBOL "qm_js_engine"
