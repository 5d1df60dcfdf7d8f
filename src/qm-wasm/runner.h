// The local module runner: runs one WebAssembly (WASI preview 1 command)
// module on one request under fixed limits, sealed from the machine, and
// keeps compiled modules in memory and on disk for later runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "qm-core/result.h"
#include "qm-js/engine.h"
#include "qm-wasm/default_time.h"
#include "qm-wasm/local_wasm_error.h"
#include "qm-wasm/module_binary.h"

namespace qm::wasm {

struct RunnerSettings {
  std::optional<uint64_t> fuel;                       // instruction budget (qm-wasm/fuel.h); absent: not metered
  std::optional<std::filesystem::path> compiled_dir;  // absent: compiled modules stay in memory
  std::chrono::nanoseconds time_limit = std::chrono::seconds(5);
  uint64_t memory_limit = 512ull << 20;
  uint64_t stdout_limit = 32ull << 20;
  uint64_t request_limit = 32ull << 20;
  size_t cache_capacity = 8;
};

// What both tools run with: the defaults and the compiled modules in `dir`.
RunnerSettings tool_runner_settings(std::filesystem::path compiled_dir);

// A module compiled for the runner's engine with every import bound to a
// function of the WASI host, ready for a run. Shared by the cache and runs.
struct PrelinkedModule {
  ModuleKey key{};
  std::shared_ptr<const js::CompiledModule> compiled;
  std::vector<js::HostImport> imports;  // the module's imports, in order
  std::vector<uint32_t> wasi_ids;       // the WASI function behind each import, or kFuelImportId
  ModuleLayout layout;
};

// The import a metered module calls when its fuel counter runs out.
inline constexpr uint32_t kFuelImportId = UINT32_MAX;

// What a run executes: module bytes, or the key of a module this runner holds.
using ModuleSource = std::variant<std::span<const uint8_t>, ModuleKey>;

// What a compiled-module file holds (see encode_compiled_file).
enum class CompiledForm : uint8_t { module_bytes = 0, engine_code = 1 };
struct CompiledFile {
  CompiledForm form = CompiledForm::module_bytes;
  std::span<const uint8_t> content;
};

class WasmRunner {
 public:
  // Builds the engine, the WASI function table, the compiled-module
  // directory and the epoch ticker.
  static Result<std::unique_ptr<WasmRunner>> create(RunnerSettings settings);
  // Stops and joins the ticker.
  ~WasmRunner();
  WasmRunner(const WasmRunner&) = delete;
  WasmRunner& operator=(const WasmRunner&) = delete;

  // Runs the module once on the request; the whole of its standard output.
  Result<std::string> run(const ModuleSource& source, std::string_view request, const Instant& default_time);

  // The compiled-module cache.
  Result<std::shared_ptr<const PrelinkedModule>> get_or_compile(const ModuleSource& source);
  Result<ModuleKey> compile(std::span<const uint8_t> bytes);
  bool lookup(const ModuleKey& key) const;

  const RunnerSettings& settings() const { return settings_; }
  // The engine-compatibility hash in compiled-module file names.
  uint64_t engine_hash() const { return engine_hash_; }
  // The name of a module's compiled file: "{key}-{engine hash}.cwasm".
  std::string compiled_file_name(const ModuleKey& key) const;
  // Modules the engine compiled from their bytes, and modules taken from
  // verified compiled files (their code loaded, or their bytes compiled),
  // since the runner was built.
  uint64_t compilations() const { return compilations_.load(); }
  uint64_t disk_loads() const { return disk_loads_.load(); }

 private:
  struct ActiveRun;
  class Run;

  explicit WasmRunner(RunnerSettings settings) : settings_(std::move(settings)) {}
  void tick_until_stopped();
  void add_run(ActiveRun* run);
  void remove_run(ActiveRun* run);

  // Compiles the module as this runner runs it (metered, memory capped);
  // with `code`, also the engine's serialised form of it (empty if none).
  Result<std::shared_ptr<const js::CompiledModule>> compile_bytes(std::span<const uint8_t> bytes,
                                                                  std::vector<uint8_t>* code = nullptr);
  Result<std::shared_ptr<const js::CompiledModule>> load_compiled(const CompiledFile& file);
  Result<std::shared_ptr<const js::CompiledModule>> obtain_compiled(const ModuleKey& key,
                                                                    std::span<const uint8_t> bytes);
  Result<std::shared_ptr<const PrelinkedModule>> prelink(const ModuleKey& key,
                                                         std::shared_ptr<const js::CompiledModule> compiled,
                                                         std::span<const uint8_t> bytes);
  void insert(const ModuleKey& key, std::shared_ptr<const PrelinkedModule> module);
  // The largest memory a module may have, in pages of 64 KiB.
  uint64_t memory_pages() const { return settings_.memory_limit / 65536; }

  RunnerSettings settings_;
  js::Engine* engine_ = nullptr;
  uint64_t engine_hash_ = 0;

  // Epoch ticker.
  std::atomic<uint64_t> epoch_{0};
  std::mutex ticker_mutex_;  // guards stop_ and runs_
  std::condition_variable ticker_cv_;
  bool stop_ = false;
  std::vector<ActiveRun*> runs_;
  std::thread ticker_;

  // Compiled-module cache: the compile lock is always taken before cache_mutex_.
  std::mutex compile_mutex_;
  mutable std::shared_mutex cache_mutex_;
  std::deque<ModuleKey> order_;
  std::map<ModuleKey, std::shared_ptr<const PrelinkedModule>> modules_;
  std::atomic<uint64_t> compilations_{0};
  std::atomic<uint64_t> disk_loads_{0};
};

Result<std::unique_ptr<WasmRunner>> wasm_runner_new(RunnerSettings settings);
Result<std::string> run_wasm_module(WasmRunner& runner, const ModuleSource& source, std::string_view request,
                                    const Instant& default_time);

// The compiled-module file: our own container around what a later process
// loads. It holds the engine's serialised code of the module when the
// engine gives it (else the module's bytes, compiled again on loading),
// behind a header naming the engine, the key, the form and the SHA-256 of
// the content; a load checks all of it before the engine sees a byte.
std::string encode_compiled_file(uint64_t engine_hash, const ModuleKey& key, CompiledForm form,
                                 std::span<const uint8_t> content);
// The content, when the file is whole and belongs to this engine and key.
std::optional<CompiledFile> decode_compiled_file(std::string_view file, uint64_t engine_hash, const ModuleKey& key);

}  // namespace qm::wasm
