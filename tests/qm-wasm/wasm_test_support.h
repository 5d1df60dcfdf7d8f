// Test modules and runners for the runner's tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qm-core/file.h"
#include "qm-wasm/runner.h"

namespace qm::wasm::testing {

inline std::vector<uint8_t> test_module(const std::string& name) {
  auto bytes = read_file(std::string(QM_TEST_DATA) + "/wasm/" + name + ".wasm");
  EXPECT_TRUE(bytes.ok()) << name;
  if (!bytes.ok()) return {};
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

inline std::unique_ptr<WasmRunner> make_runner(RunnerSettings settings = {}) {
  auto runner = wasm_runner_new(std::move(settings));
  EXPECT_TRUE(runner.ok()) << runner.error().display_alternate();
  return runner.ok() ? std::move(*runner) : nullptr;
}

// 2024-05-01T12:00:00.25Z
inline Instant test_time() { return *parse_default_time("2024-05-01T12:00:00.25Z"); }

inline Result<std::string> run_module(WasmRunner& runner, const std::vector<uint8_t>& module,
                                      std::string_view request) {
  return run_wasm_module(runner, std::span<const uint8_t>(module), request, test_time());
}

inline std::string error_text(const Result<std::string>& result) {
  return result.ok() ? std::string("(succeeded: ") + *result + ")" : result.error().display();
}

inline const LocalWasmError* wasm_error(const Result<std::string>& result) {
  return result.ok() ? nullptr : result.error().find<LocalWasmError>();
}

// A fresh directory of this process under the temporary directory (which
// other test processes share), removed when the process ends.
inline std::filesystem::path scratch_dir(const std::string& name) {
  static std::vector<std::filesystem::path> made;
  if (made.empty())
    std::atexit([] {
      std::error_code ec;
      for (const auto& dir : made) std::filesystem::remove_all(dir, ec);
    });
  std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("qm-wasm-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Compiled files are loaded only from a directory no one else may write,
  // whatever the umask of the run.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  made.push_back(dir);
  return dir;
}

}  // namespace qm::wasm::testing
