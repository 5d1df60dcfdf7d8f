#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qm-wasm/sha256.h"
#include "wasm_test_support.h"

namespace qm::wasm {
namespace {

using namespace testing;

// The module with a custom section appended: other bytes, same behaviour.
std::vector<uint8_t> variant(std::vector<uint8_t> module, uint8_t tag) {
  const uint8_t section[] = {0x00, 0x03, 0x01, 'v', tag};
  module.insert(module.end(), std::begin(section), std::end(section));
  return module;
}

ModuleKey key_of(const std::vector<uint8_t>& module) { return sha256(std::span<const uint8_t>(module)); }

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

RunnerSettings settings_in(const std::filesystem::path& dir) {
  RunnerSettings settings;
  settings.compiled_dir = dir;
  return settings;
}

TEST(ModuleCache, ACompiledModuleIsReusedInMemoryAndFromItsFile) {
  auto dir = scratch_dir("reuse");
  auto hello = test_module("hello");
  auto runner = make_runner(settings_in(dir));
  ASSERT_TRUE(run_module(*runner, hello, "").ok());
  std::string name = runner->compiled_file_name(key_of(hello));
  EXPECT_EQ(files_in(dir), std::vector<std::string>{name});
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{64}-[0-9a-f]{16}\\.cwasm"))) << name;
  EXPECT_TRUE(name.starts_with(key_hex(key_of(hello))));
  auto written = std::filesystem::last_write_time(dir / name);
  std::string content = read_all(dir / name);

  // The second run on the same runner compiles nothing and touches no file.
  auto again = run_module(*runner, hello, "");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, "hello\n");
  EXPECT_EQ(runner->compilations(), 1u);
  EXPECT_EQ(runner->disk_loads(), 0u);

  // A later runner (a later process) takes the module from its file.
  auto later = make_runner(settings_in(dir));
  ASSERT_TRUE(run_module(*later, hello, "").ok());
  EXPECT_EQ(later->compilations(), 0u);
  EXPECT_EQ(later->disk_loads(), 1u);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{name});
  EXPECT_EQ(std::filesystem::last_write_time(dir / name), written);
  EXPECT_EQ(read_all(dir / name), content);
}

TEST(ModuleCache, TheFileIsOurVerifiedContainerOfTheModule) {
  auto hello = test_module("hello");
  ModuleKey key = key_of(hello);
  std::string file = encode_compiled_file(0x0123456789abcdefull, key, hello);
  auto decoded = decode_compiled_file(file, 0x0123456789abcdefull, key);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::vector<uint8_t>(decoded->begin(), decoded->end()), hello);

  ModuleKey other = key;
  other[5] ^= 1;
  std::string flipped = file;
  flipped.back() ^= 1;
  struct Case {
    std::string name;
    std::string file;
    uint64_t engine;
    ModuleKey key;
  };
  const std::vector<Case> refused = {
      {"empty", "", 0x0123456789abcdefull, key},
      {"truncated", file.substr(0, file.size() - 1), 0x0123456789abcdefull, key},
      {"longer", file + "x", 0x0123456789abcdefull, key},
      {"another engine", file, 0x0123456789abcdeeull, key},
      {"another key", file, 0x0123456789abcdefull, other},
      {"a changed module byte", flipped, 0x0123456789abcdefull, key},
      {"not ours", std::string(hello.begin(), hello.end()), 0x0123456789abcdefull, key},
  };
  for (const auto& c : refused) EXPECT_FALSE(decode_compiled_file(c.file, c.engine, c.key).has_value()) << c.name;
}

TEST(ModuleCache, ADamagedFileIsCompiledAgainAndRewritten) {
  auto hello = test_module("hello");
  auto probe = make_runner();
  std::string name = probe->compiled_file_name(key_of(hello));
  std::string good = encode_compiled_file(probe->engine_hash(), key_of(hello), hello);
  std::string tampered = good;
  tampered[good.size() - 3] ^= 0x20;
  struct Case {
    std::string name;
    std::string content;
  };
  for (const auto& c : std::vector<Case>{{"zero bytes", ""}, {"tampered", tampered}, {"half", good.substr(0, 40)}}) {
    auto dir = scratch_dir("damaged");
    std::ofstream(dir / name, std::ios::binary) << c.content;
    auto runner = make_runner(settings_in(dir));
    auto out = run_module(*runner, hello, "");
    ASSERT_TRUE(out.ok()) << c.name << ": " << error_text(out);
    EXPECT_EQ(*out, "hello\n") << c.name;
    EXPECT_EQ(runner->compilations(), 1u) << c.name;
    EXPECT_EQ(read_all(dir / name), good) << c.name;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{name}) << c.name;
  }
}

TEST(ModuleCache, TheNinthModuleEvictsTheFirstInserted) {
  auto hello = test_module("hello");
  auto runner = make_runner();
  std::vector<std::vector<uint8_t>> modules;
  for (uint8_t i = 0; i < 9; ++i) modules.push_back(variant(hello, i));
  for (size_t i = 0; i < 8; ++i) ASSERT_TRUE(runner->compile(modules[i]).ok());
  // Using the first module does not keep it: eviction follows insertion.
  ASSERT_TRUE(run_module(*runner, modules[0], "").ok());
  ASSERT_TRUE(runner->compile(modules[8]).ok());
  EXPECT_FALSE(runner->lookup(key_of(modules[0])));
  for (size_t i = 1; i < 9; ++i) EXPECT_TRUE(runner->lookup(key_of(modules[i]))) << i;
  EXPECT_EQ(runner->compilations(), 9u);

  for (size_t capacity : {0u, 1u}) {
    RunnerSettings settings;
    settings.cache_capacity = capacity;
    auto small = make_runner(settings);
    ASSERT_TRUE(small->compile(modules[0]).ok());
    ASSERT_TRUE(small->compile(modules[1]).ok());
    EXPECT_FALSE(small->lookup(key_of(modules[0]))) << capacity;
    EXPECT_TRUE(small->lookup(key_of(modules[1]))) << capacity;
  }
}

TEST(ModuleCache, IdenticalBytesShareOneKeyAndOneFile) {
  auto dir = scratch_dir("shared");
  auto runner = make_runner(settings_in(dir));
  auto first = test_module("hello");
  auto second = test_module("hello");
  auto a = runner->compile(first);
  auto b = runner->compile(second);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(files_in(dir).size(), 1u);
  EXPECT_EQ(runner->compilations(), 1u);
}

TEST(ModuleCache, ConcurrentRunsCompileAModuleOnce) {
  auto runner = make_runner(settings_in(scratch_dir("concurrent")));
  auto hello = test_module("hello");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_TRUE(runner->compile(hello).ok()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runner->compilations(), 1u);
}

TEST(ModuleCache, AnUnwritableDirectoryNamesTheTemporaryFile) {
  // Nothing can be created in /proc/self, whoever runs the test.
  auto runner = make_runner(settings_in("/proc/self"));
  auto hello = test_module("hello");
  auto out = run_module(*runner, hello, "");
  std::string name = runner->compiled_file_name(key_of(hello));
  std::string stem = "/proc/self/" + name.substr(0, name.size() - 6);
  std::regex expected(std::regex_replace(stem, std::regex("[.]"), "\\.") + "\\.tmp" + std::to_string(::getpid()) +
                      "-[0-9]+: No such file or directory \\(os error 2\\)");
  ASSERT_NE(wasm_error(out), nullptr);
  EXPECT_EQ(wasm_error(out)->kind(), LocalWasmError::Kind::cache);
  EXPECT_TRUE(std::regex_match(error_text(out), std::regex("module cache .*"))) << error_text(out);
  EXPECT_TRUE(std::regex_match(error_text(out).substr(13), expected)) << error_text(out);
  EXPECT_FALSE(runner->lookup(key_of(hello)));
}

TEST(ModuleCache, TemporaryNamesCountUpWithinTheProcess) {
  auto runner = make_runner(settings_in("/proc/self"));
  auto first = run_module(*runner, variant(test_module("hello"), 1), "");
  auto second = run_module(*runner, variant(test_module("hello"), 2), "");
  auto counter = [](const Result<std::string>& r) {
    std::smatch m;
    std::string text = error_text(r);
    return std::regex_search(text, m, std::regex("\\.tmp[0-9]+-([0-9]+):")) ? std::stoll(m[1]) : -1;
  };
  ASSERT_GE(counter(first), 0);
  EXPECT_EQ(counter(second), counter(first) + 1);
}

}  // namespace
}  // namespace qm::wasm
