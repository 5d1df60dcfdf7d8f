#include <dirent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "wasm_test_support.h"

namespace qm::wasm {
namespace {

using namespace testing;

size_t epoch_threads() {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "qm-wasm-epoch") ++count;
  }
  return count;
}

TEST(WasmRunner, TheModuleSeesASealedEnvironment) {
  auto runner = make_runner();
  auto tool = test_module("tool");
  auto out = run_module(*runner, tool, "sandbox");
  ASSERT_TRUE(out.ok()) << error_text(out);
  EXPECT_EQ(*out,
            "argc=1 argv0=module\n"
            "fopen=failed errno=76\n"
            "opendir=failed\n"
            "environ=0\n"
            "realtime=1714564800.250000000 1714564800.250000000\n"
            "random=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f0001020304050607\n");
}

TEST(WasmRunner, AWallClockBefore1970ReadsAsTheEpoch) {
  auto runner = make_runner();
  auto tool = test_module("tool");
  auto out =
      run_wasm_module(*runner, std::span<const uint8_t>(tool), "sandbox", *parse_default_time("1969-07-20T20:17:40Z"));
  ASSERT_TRUE(out.ok()) << error_text(out);
  EXPECT_NE(out->find("realtime=0.000000000 0.000000000\n"), std::string::npos) << *out;
}

TEST(WasmRunner, TheRequestIsStandardInputUpToItsLimit) {
  auto dir = scratch_dir("request-limit");
  RunnerSettings settings;
  settings.compiled_dir = dir;
  auto runner = make_runner(settings);
  auto tool = test_module("tool");

  auto echoed = run_module(*runner, tool, "echo {\"a\":1}\n");
  ASSERT_TRUE(echoed.ok()) << error_text(echoed);
  EXPECT_EQ(*echoed, "{\"a\":1}\n");

  std::string request = "count ";
  request.resize(33554432, 'x');
  auto counted = run_module(*runner, tool, request);
  ASSERT_TRUE(counted.ok()) << error_text(counted);
  EXPECT_EQ(*counted, "33554432\n");

  // One byte more is refused before anything is compiled.
  settings.compiled_dir = scratch_dir("request-limit-refused");
  auto fresh = make_runner(settings);
  request.push_back('x');
  auto refused = run_module(*fresh, tool, request);
  EXPECT_EQ(error_text(refused), "invalid request: request larger than 33554432 bytes");
  ASSERT_NE(wasm_error(refused), nullptr);
  EXPECT_EQ(wasm_error(refused)->kind(), LocalWasmError::Kind::invalid_request);
  EXPECT_EQ(fresh->compilations(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(*settings.compiled_dir));
}

TEST(WasmRunner, ExitCodesAndStandardError) {
  auto runner = make_runner();
  auto tool = test_module("tool");
  struct Case {
    std::string request;
    std::string expected;  // the output, or the error message
    bool ok;
  };
  const std::vector<Case> cases = {
      {"exit 3 boom", "the module exited with code 3: boom\n", false},
      {"exit 0", "partial", true},  // exit 0 is an ordinary end; the output is the reply
      {"exit -2 negative", "the module exited with code -2: negative\n", false},
      {"stderr bad \xff\xfe bytes", "the module exited with code 2: bad \xef\xbf\xbd\xef\xbf\xbd bytes", false},
      {"nonsense", "the module exited with code 64: unknown request nonsense\n", false},
  };
  for (const auto& c : cases) {
    auto out = run_module(*runner, tool, c.request);
    EXPECT_EQ(out.ok(), c.ok) << c.request;
    EXPECT_EQ(out.ok() ? *out : error_text(out), c.expected) << c.request;
  }
  auto exited = run_module(*runner, tool, "exit 3 boom");
  ASSERT_NE(wasm_error(exited), nullptr);
  EXPECT_EQ(wasm_error(exited)->kind(), LocalWasmError::Kind::exit);
  EXPECT_EQ(wasm_error(exited)->code(), 3);
}

TEST(WasmRunner, StandardErrorKeepsItsFirst64KiB) {
  auto runner = make_runner();
  auto tool = test_module("tool");
  auto out = run_module(*runner, tool, "stderr " + std::string(100000, 'e'));
  ASSERT_NE(wasm_error(out), nullptr);
  EXPECT_EQ(wasm_error(out)->stderr_text(), std::string(65536, 'e'));
}

TEST(WasmRunner, EndlessModulesRunIntoTheTimeLimit) {
  RunnerSettings settings;
  settings.time_limit = std::chrono::milliseconds(50);
  auto runner = make_runner(settings);
  auto tool = test_module("tool");
  auto looping = run_module(*runner, tool, "loop");
  EXPECT_EQ(error_text(looping), "the module ran longer than 50ms");
  ASSERT_NE(wasm_error(looping), nullptr);
  EXPECT_EQ(wasm_error(looping)->kind(), LocalWasmError::Kind::timeout);

  // A start function runs under the same deadline, and so does a sleep.
  EXPECT_EQ(error_text(run_module(*runner, test_module("loop_in_start_section"), "")),
            "the module ran longer than 50ms");
  EXPECT_EQ(error_text(run_module(*runner, tool, "sleep 100000")), "the module ran longer than 50ms");

  // The runner is still good for the next run, and a short sleep ends.
  auto slept = run_module(*runner, tool, "sleep 1");
  ASSERT_TRUE(slept.ok()) << error_text(slept);
  EXPECT_EQ(*slept, "slept\n");
}

TEST(WasmRunner, TheDefaultTimeLimitIsFiveSeconds) {
  auto runner = make_runner();
  EXPECT_EQ(error_text(run_module(*runner, test_module("tool"), "loop")), "the module ran longer than 5s");
}

TEST(WasmRunner, TrapsAndMissingEntriesAreTraps) {
  RunnerSettings settings;
  settings.memory_limit = 1u << 20;
  auto runner = make_runner(settings);
  struct Case {
    std::string module;
    std::string request;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unreachable", "", "the module trapped: RuntimeError: unreachable executed; stderr: "},
      {"no_start", "", "the module trapped: the module has no exported function `_start`; stderr: "},
      {"start_takes_argument", "",
       "the module trapped: the exported function `_start` does not take and return nothing; stderr: "},
      {"five_tables", "", "the module trapped: the module needs 5 tables; at most 4 are allowed; stderr: "},
      {"big_memory", "",
       "the module trapped: memory minimum size of 100 pages exceeds the memory limit of 1048576 bytes; stderr: "},
  };
  for (const auto& c : cases) {
    auto out = run_module(*runner, test_module(c.module), c.request);
    EXPECT_EQ(error_text(out), c.message) << c.module;
    ASSERT_NE(wasm_error(out), nullptr) << c.module;
    EXPECT_EQ(wasm_error(out)->kind(), LocalWasmError::Kind::trap) << c.module;
  }
}

TEST(WasmRunner, DeepRecursionIsATrapNotACrash) {
  auto runner = make_runner();
  auto out = run_module(*runner, test_module("tool"), "recurse");
  ASSERT_NE(wasm_error(out), nullptr) << error_text(out);
  EXPECT_EQ(wasm_error(out)->kind(), LocalWasmError::Kind::trap);
  EXPECT_TRUE(error_text(out).starts_with("the module trapped: ")) << error_text(out);
}

TEST(WasmRunner, ImportsOutsideTheInterfaceAreRefusedBeforeTheRun) {
  auto runner = make_runner();
  struct Case {
    std::string module;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"import_env", "instantiating the module: unknown import: `env::foo` has not been defined"},
      {"import_wrong_type",
       "instantiating the module: incompatible import type for `wasi_snapshot_preview1::fd_write`"},
  };
  for (const auto& c : cases) {
    auto out = run_module(*runner, test_module(c.module), "");
    EXPECT_EQ(error_text(out), c.message) << c.module;
    ASSERT_NE(wasm_error(out), nullptr) << c.module;
    EXPECT_EQ(wasm_error(out)->kind(), LocalWasmError::Kind::instantiate);
  }
}

TEST(WasmRunner, BadModuleBytesAreACompileError) {
  auto runner = make_runner();
  std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'w', 'a', 's', 'm'};
  auto out = run_module(*runner, junk, "");
  ASSERT_NE(wasm_error(out), nullptr);
  EXPECT_EQ(wasm_error(out)->kind(), LocalWasmError::Kind::compile);
  EXPECT_TRUE(error_text(out).starts_with("compiling the module: CompileError: ")) << error_text(out);
}

TEST(WasmRunner, AFullStandardOutputFailsTheWriteAndKeepsItsCapacity) {
  auto runner = make_runner();
  auto out = run_module(*runner, test_module("tool"), "flood");
  ASSERT_NE(wasm_error(out), nullptr) << error_text(out);
  // The module saw its write fail (no space) after exactly 32 MiB.
  EXPECT_EQ(error_text(out), "the module exited with code 1: written=33554432 failed=51\n");
}

TEST(WasmRunner, MemoryCannotGrowPastTheLimit) {
  auto tool = test_module("tool");
  auto runner = make_runner();
  struct Case {
    std::string request;
    std::string output;
  };
  // 8192 pages of 64 KiB are the 512 MiB limit.
  for (const auto& c : std::vector<Case>{{"grow-to 8192", "8192\n"}, {"grow-to 8193", "-1\n"}}) {
    auto fresh = make_runner();
    auto out = run_module(*fresh, tool, c.request);
    ASSERT_TRUE(out.ok()) << error_text(out);
    EXPECT_EQ(*out, c.output) << c.request;
  }
  RunnerSettings small;
  small.memory_limit = 4u << 20;
  auto limited = make_runner(small);
  auto at_limit = run_module(*limited, tool, "grow-to 64");
  ASSERT_TRUE(at_limit.ok()) << error_text(at_limit);
  EXPECT_EQ(*at_limit, "64\n");
  auto past = run_module(*limited, tool, "grow-to 65");
  ASSERT_TRUE(past.ok()) << error_text(past);
  EXPECT_EQ(*past, "-1\n");
}

TEST(WasmRunner, OutOfRangePointersGetAFaultAndTouchNothing) {
  auto runner = make_runner();
  auto out = run_module(*runner, test_module("bad_pointers"), "");
  ASSERT_TRUE(out.ok()) << error_text(out);
  EXPECT_EQ(*out, std::string("\x15\x15\x15\x15\x15\x00", 6));
}

TEST(WasmRunner, AKeyNotHeldIsNotLoaded) {
  auto runner = make_runner();
  ModuleKey key{};
  key[0] = 0xab;
  auto out = run_wasm_module(*runner, key, "", test_time());
  EXPECT_EQ(error_text(out), "module ab00000000000000000000000000000000000000000000000000000000000000 is not loaded");

  auto hello = test_module("hello");
  auto compiled = runner->compile(hello);
  ASSERT_TRUE(compiled.ok());
  auto by_key = run_wasm_module(*runner, *compiled, "", test_time());
  ASSERT_TRUE(by_key.ok()) << error_text(by_key);
  EXPECT_EQ(*by_key, "hello\n");
}

TEST(WasmRunner, ReleasingTheRunnerStopsItsTicker) {
  size_t before = epoch_threads();
  {
    auto runner = make_runner();
    EXPECT_EQ(epoch_threads(), before + 1);
    auto out = run_module(*runner, test_module("hello"), "");
    EXPECT_TRUE(out.ok()) << error_text(out);
  }
  EXPECT_EQ(epoch_threads(), before);
}

TEST(WasmRunner, SettingsThatCannotBeMet) {
  auto dir = scratch_dir("settings");
  std::ofstream(dir / "file") << "x";
  RunnerSettings blocked;
  blocked.compiled_dir = dir / "file" / "compiled";
  auto not_a_dir = wasm_runner_new(blocked);
  ASSERT_FALSE(not_a_dir.ok());
  EXPECT_EQ(not_a_dir.error().display(),
            "module cache " + (dir / "file" / "compiled").string() + ": Not a directory (os error 20)");
}

TEST(WasmRunner, RunsOnSeveralThreadsShareOneRunner) {
  auto runner = make_runner();
  auto tool = test_module("tool");
  std::vector<std::string> outputs(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < outputs.size(); ++i)
    threads.emplace_back([&, i] {
      auto out = run_module(*runner, tool, "echo " + std::to_string(i));
      outputs[i] = out.ok() ? *out : error_text(out);
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], std::to_string(i));
  EXPECT_EQ(runner->compilations(), 1u);
}

}  // namespace
}  // namespace qm::wasm
