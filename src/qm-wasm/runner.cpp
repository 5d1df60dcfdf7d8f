#include "qm-wasm/runner.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "qm-core/text.h"
#include "qm-js/loader.h"
#include "qm-wasm/fuel.h"
#include "qm-wasm/sha256.h"
#include "qm-wasm/wasi_host.h"

namespace qm::wasm {
namespace {

constexpr auto kTick = std::chrono::milliseconds(10);
constexpr size_t kStderrCapacity = 65536;
// The guest's thread: deep recursion in a module ends in a trap well before
// this is used up (the engine's quota sits below it).
constexpr size_t kRunStack = 16u << 20;

uint64_t deadline_ticks(std::chrono::nanoseconds limit) {
  uint64_t ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
  return std::max<uint64_t>(1, ms / 10);
}

// Everything the compiled code depends on besides the module: the engine's
// build (serialised code loads only into the very same one), the memory
// cap written into the module, and metering (metered code is another
// compilation of the module, with its own files).
uint64_t compute_engine_hash(const std::string& engine_version, const std::string& code_build_id, uint64_t memory_pages,
                             bool metered) {
  auto digest = sha256(fmt::format("quillctl-wasm|{}|qmcw 2|{}|pages {}{}", engine_version, code_build_id, memory_pages,
                                   metered ? "|fuel" : ""));
  uint64_t hash = 0;
  for (int i = 0; i < 8; ++i) hash = hash << 8 | digest[i];
  return hash;
}

std::optional<std::string> start_export_problem(const ModuleLayout& layout) {
  static const FunctionType kNoArgsNoResults;
  if (!layout.has_start_export || !layout.start_export_is_function)
    return "the module has no exported function `_start`";
  if (layout.start_export_type != kNoArgsNoResults)
    return "the exported function `_start` does not take and return nothing";
  return std::nullopt;
}

// What the store's limits refuse before the module is instantiated.
std::optional<std::string> limit_problem(const ModuleLayout& layout, uint64_t memory_limit) {
  if (layout.memories.size() > 1)
    return fmt::format("the module needs {} memories; at most 1 is allowed", layout.memories.size());
  if (layout.table_count > 4)
    return fmt::format("the module needs {} tables; at most 4 are allowed", layout.table_count);
  if (!layout.memories.empty() && layout.memories[0].initial_pages > memory_limit / 65536)
    return fmt::format("memory minimum size of {} pages exceeds the memory limit of {} bytes",
                       layout.memories[0].initial_pages, memory_limit);
  return std::nullopt;
}

}  // namespace

struct WasmRunner::ActiveRun {
  uint64_t deadline = 0;
  js::RunControl* control = nullptr;
  WasiHost* host = nullptr;
  bool fired = false;
};

// One run: the WASI host, the binding of imports to it, and the deadline.
class WasmRunner::Run : public js::HostFunctions, public js::RunObserver {
 public:
  Run(WasmRunner& runner, const PrelinkedModule& module, WasiSettings settings)
      : runner_(runner), module_(module), host_(std::move(settings)) {}

  bool call(uint32_t index, std::span<const js::WasmValue> args, js::GuestMemory memory,
            js::WasmValue& result) override {
    if (module_.wasi_ids[index] == kFuelImportId) return refuel(args[0].i, result);
    return host_.call(module_.wasi_ids[index], args, memory, result);
  }
  void run_started(js::RunControl& control) override {
    active_.control = &control;
    active_.host = &host_;
    active_.deadline = runner_.epoch_.load() + deadline_ticks(runner_.settings_.time_limit);
    runner_.add_run(&active_);
  }
  void run_finished() override { runner_.remove_run(&active_); }

  WasiHost& host() { return host_; }
  bool out_of_fuel() const { return out_of_fuel_; }

 private:
  // The metered module's counter starts at 0, so its first stretch asks for
  // the budget; the next time the counter goes below zero the budget is spent.
  bool refuel(int64_t counter, js::WasmValue& result) {
    if (!fuel_given_ && runner_.settings_.fuel) {
      fuel_given_ = true;
      // A budget beyond the counter's range is as good as endless.
      int64_t budget = static_cast<int64_t>(std::min<uint64_t>(*runner_.settings_.fuel, INT64_MAX));
      if (counter >= 0 || budget >= -counter) {
        result = js::WasmValue::i64(counter + budget);
        return true;
      }
    }
    out_of_fuel_ = true;
    return false;
  }

  bool fuel_given_ = false;
  bool out_of_fuel_ = false;
  WasmRunner& runner_;
  const PrelinkedModule& module_;
  WasiHost host_;
  ActiveRun active_;
};

RunnerSettings tool_runner_settings(std::filesystem::path compiled_dir) {
  RunnerSettings settings;
  settings.compiled_dir = std::move(compiled_dir);
  return settings;
}

Result<std::unique_ptr<WasmRunner>> WasmRunner::create(RunnerSettings settings) {
  auto engine = js::load_engine();
  if (!engine.ok()) return LocalWasmError::compile(engine.error().display());
  std::unique_ptr<WasmRunner> runner(new WasmRunner(std::move(settings)));
  runner->engine_ = *engine;
  runner->engine_hash_ = compute_engine_hash(runner->engine_->version(), runner->engine_->code_build_id(),
                                             runner->memory_pages(), runner->settings_.fuel.has_value());
  if (runner->settings_.compiled_dir) {
    // The directory holds code the engine runs: it is made the user's alone.
    // One that exists keeps its mode; its files are not loaded unless only
    // the user can write it.
    const std::filesystem::path& dir = *runner->settings_.compiled_dir;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
      std::filesystem::path last = dir.has_filename() ? dir : dir.parent_path();  // "a/b/" is "a/b"
      if (!last.parent_path().empty()) std::filesystem::create_directories(last.parent_path(), ec);
      if (!ec && ::mkdir(last.c_str(), 0700) != 0 && errno != EEXIST) ec.assign(errno, std::generic_category());
      if (ec) return LocalWasmError::cache(dir, ec.value());
    }
  }
  try {
    runner->ticker_ = std::thread([r = runner.get()] { r->tick_until_stopped(); });
    // Named from here, so the name is there as soon as the runner is.
    pthread_setname_np(runner->ticker_.native_handle(), "qm-wasm-epoch");
  } catch (const std::system_error& e) {
    return LocalWasmError::compile("starting the epoch thread: " + e.code().message());
  }
  return runner;
}

WasmRunner::~WasmRunner() {
  {
    std::lock_guard lock(ticker_mutex_);
    stop_ = true;
  }
  ticker_cv_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void WasmRunner::tick_until_stopped() {
  std::unique_lock lock(ticker_mutex_);
  while (!stop_) {
    if (ticker_cv_.wait_for(lock, kTick, [&] { return stop_; })) break;
    uint64_t now = ++epoch_;
    for (ActiveRun* run : runs_) {
      if (run->fired || now < run->deadline) continue;
      run->fired = true;
      run->host->interrupt();
      run->control->request_interrupt();
    }
  }
}

void WasmRunner::add_run(ActiveRun* run) {
  std::lock_guard lock(ticker_mutex_);
  runs_.push_back(run);
}

void WasmRunner::remove_run(ActiveRun* run) {
  std::lock_guard lock(ticker_mutex_);
  std::erase(runs_, run);
}

Result<std::string> WasmRunner::run(const ModuleSource& source, std::string_view request, const Instant& default_time) {
  if (request.size() > settings_.request_limit)
    return LocalWasmError::invalid_request(fmt::format("request larger than {} bytes", settings_.request_limit));
  QM_TRY_ASSIGN(std::shared_ptr<const PrelinkedModule> module, get_or_compile(source));
  if (auto problem = limit_problem(module->layout, settings_.memory_limit))
    return LocalWasmError::trap(*problem, std::string());

  WasiSettings wasi;
  wasi.stdin_bytes = std::string(request);
  wasi.stdout_capacity = settings_.stdout_limit;
  wasi.stderr_capacity = kStderrCapacity;
  wasi.wall_clock_nanos = fixed_clock_nanos(default_time);
  Run run(*this, *module, std::move(wasi));
  js::RunOptions options;
  options.stack_size = kRunStack;
  options.entry_error = start_export_problem(module->layout).value_or("");
  js::RunOutcome outcome = engine_->run_wasm(*module->compiled, module->imports, run, run, options);

  WasiHost& host = run.host();
  if (run.out_of_fuel()) return LocalWasmError::out_of_fuel();
  if (auto code = host.exit_code()) {
    if (*code != 0) return LocalWasmError::exit(*code, lossy_utf8(host.stderr_bytes()));
  } else if (outcome.end != js::RunEnd::returned) {
    if (outcome.end == js::RunEnd::stopped && host.interrupted()) return LocalWasmError::timeout(settings_.time_limit);
    std::string message = outcome.message.empty() ? "the run was stopped" : outcome.message;
    return LocalWasmError::trap(std::move(message), lossy_utf8(host.stderr_bytes()));
  }
  return host.stdout_bytes();
}

std::string WasmRunner::compiled_file_name(const ModuleKey& key) const {
  return fmt::format("{}-{:016x}.cwasm", key_hex(key), engine_hash_);
}

Result<std::unique_ptr<WasmRunner>> wasm_runner_new(RunnerSettings settings) {
  return WasmRunner::create(std::move(settings));
}

Result<std::string> run_wasm_module(WasmRunner& runner, const ModuleSource& source, std::string_view request,
                                    const Instant& default_time) {
  return runner.run(source, request, default_time);
}

}  // namespace qm::wasm
