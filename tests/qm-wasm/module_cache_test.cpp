#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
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
  // It holds the engine's compiled code, not the module to compile again.
  auto held = decode_compiled_file(content, runner->engine_hash(), key_of(hello));
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->form, CompiledForm::engine_code);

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
  const uint64_t engine = 0x0123456789abcdefull;
  const std::vector<uint8_t> code = {'c', 'o', 'd', 'e', 0, 1, 2};
  std::string of_bytes = encode_compiled_file(engine, key, CompiledForm::module_bytes, hello);
  std::string of_code = encode_compiled_file(engine, key, CompiledForm::engine_code, code);
  for (const auto& [file, form, content] : {std::tuple{of_bytes, CompiledForm::module_bytes, hello},
                                            std::tuple{of_code, CompiledForm::engine_code, code}}) {
    auto decoded = decode_compiled_file(file, engine, key);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->form, form);
    EXPECT_EQ(std::vector<uint8_t>(decoded->content.begin(), decoded->content.end()), content);
  }

  ModuleKey other = key;
  other[5] ^= 1;
  auto changed = [](std::string file, size_t at) {
    file[at] ^= 1;
    return file;
  };
  struct Case {
    std::string name;
    std::string file;
    uint64_t engine;
    ModuleKey key;
  };
  const std::vector<Case> refused = {
      {"empty", "", engine, key},
      {"truncated", of_code.substr(0, of_code.size() - 1), engine, key},
      {"longer", of_code + "x", engine, key},
      {"another engine", of_code, engine - 1, key},
      {"another key", of_code, engine, other},
      {"a changed code byte", changed(of_code, of_code.size() - 1), engine, key},
      {"a changed digest byte", changed(of_code, 60), engine, key},
      {"an unknown form", std::string(of_code).replace(48, 1, 1, '\x07'), engine, key},
      {"a changed module byte", changed(of_bytes, of_bytes.size() - 1), engine, key},
      {"bytes of another module", encode_compiled_file(engine, key, CompiledForm::module_bytes, code), engine, key},
      {"not ours", std::string(hello.begin(), hello.end()), engine, key},
  };
  for (const auto& c : refused) EXPECT_FALSE(decode_compiled_file(c.file, c.engine, c.key).has_value()) << c.name;
}

TEST(ModuleCache, ADamagedFileIsCompiledAgainAndRewritten) {
  auto hello = test_module("hello");
  auto probe_dir = scratch_dir("damaged-probe");
  auto probe = make_runner(settings_in(probe_dir));
  ASSERT_TRUE(run_module(*probe, hello, "").ok());
  std::string name = probe->compiled_file_name(key_of(hello));
  std::string good = read_all(probe_dir / name);
  std::string tampered = good;
  tampered[good.size() - 3] ^= 0x20;
  // Whole files, each under a name that is not its own.
  auto other = variant(hello, 1);
  ASSERT_TRUE(run_module(*probe, other, "").ok());
  std::string of_another_module = read_all(probe_dir / probe->compiled_file_name(key_of(other)));
  RunnerSettings metered = settings_in(probe_dir);
  metered.fuel = 1000000;
  auto metered_probe = make_runner(metered);
  ASSERT_TRUE(run_module(*metered_probe, hello, "").ok());
  std::string of_another_engine = read_all(probe_dir / metered_probe->compiled_file_name(key_of(hello)));
  struct Case {
    std::string name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"zero bytes", ""},
      {"tampered", tampered},
      {"half", good.substr(0, good.size() / 2)},
      {"another module's", of_another_module},
      {"another engine's", of_another_engine},
  };
  for (const auto& c : cases) {
    auto dir = scratch_dir("damaged");
    std::ofstream(dir / name, std::ios::binary) << c.content;
    auto runner = make_runner(settings_in(dir));
    auto out = run_module(*runner, hello, "");
    ASSERT_TRUE(out.ok()) << c.name << ": " << error_text(out);
    EXPECT_EQ(*out, "hello\n") << c.name;
    EXPECT_EQ(runner->compilations(), 1u) << c.name;
    auto rewritten = decode_compiled_file(read_all(dir / name), runner->engine_hash(), key_of(hello));
    ASSERT_TRUE(rewritten.has_value()) << c.name;
    EXPECT_EQ(rewritten->form, CompiledForm::engine_code) << c.name;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{name}) << c.name;
  }
}

TEST(ModuleCache, TheDirectoryAndFilesAreTheUsersAlone) {
  auto dir = scratch_dir("private") / "made" / "compiled";
  auto runner = make_runner(settings_in(dir));
  auto hello = test_module("hello");
  ASSERT_TRUE(run_module(*runner, hello, "").ok());
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((dir / runner->compiled_file_name(key_of(hello))).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(ModuleCache, CodeOthersCouldHaveWrittenIsCompiledAgain) {
  constexpr uid_t kSomeoneElse = 65534;
  struct Case {
    std::string name;
    std::optional<mode_t> file_mode;
    std::optional<mode_t> dir_mode;
    bool file_of_someone_else = false;
    bool dir_of_someone_else = false;
    bool link = false;
    bool loaded = false;
  };
  const std::vector<Case> cases = {
      {"the user's own", std::nullopt, std::nullopt, false, false, false, true},
      {"a file read by all", 0644, std::nullopt, false, false, false, true},
      {"a file the group may write", 0620, std::nullopt},
      {"a file all may write", 0602, std::nullopt},
      {"a directory the group may write", std::nullopt, 0770},
      {"a directory all may write", std::nullopt, 01777},
      {"a file of someone else", std::nullopt, std::nullopt, true},
      {"a directory of someone else", std::nullopt, std::nullopt, false, true},
      {"a link to the user's own file", std::nullopt, std::nullopt, false, false, true},
  };
  auto hello = test_module("hello");
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Only root can give a file away.
    if ((c.file_of_someone_else || c.dir_of_someone_else) && ::geteuid() != 0) continue;
    auto dir = scratch_dir("untrusted-" + std::to_string(i));
    auto first = make_runner(settings_in(dir));
    ASSERT_TRUE(run_module(*first, hello, "").ok()) << c.name;
    std::filesystem::path file = dir / first->compiled_file_name(key_of(hello));
    if (c.file_mode) {
      EXPECT_EQ(::chmod(file.c_str(), *c.file_mode), 0) << c.name;
    }
    if (c.dir_mode) {
      EXPECT_EQ(::chmod(dir.c_str(), *c.dir_mode), 0) << c.name;
    }
    if (c.file_of_someone_else) {
      EXPECT_EQ(::chown(file.c_str(), kSomeoneElse, kSomeoneElse), 0) << c.name;
    }
    if (c.dir_of_someone_else) {
      EXPECT_EQ(::chown(dir.c_str(), kSomeoneElse, kSomeoneElse), 0) << c.name;
    }
    if (c.link) {
      auto elsewhere = scratch_dir("untrusted-target-" + std::to_string(i)) / "file";
      std::filesystem::rename(file, elsewhere);
      std::filesystem::create_symlink(elsewhere, file);
    }

    auto later = make_runner(settings_in(dir));
    auto out = run_module(*later, hello, "");
    ASSERT_TRUE(out.ok()) << c.name << ": " << error_text(out);
    EXPECT_EQ(*out, "hello\n") << c.name;
    EXPECT_EQ(later->disk_loads(), c.loaded ? 1u : 0u) << c.name;
    EXPECT_EQ(later->compilations(), c.loaded ? 0u : 1u) << c.name;
    if (c.loaded) continue;
    // Compiled again, the file is replaced by one of the user's alone.
    struct stat st;
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
    EXPECT_EQ(st.st_uid, ::geteuid()) << c.name;
    EXPECT_TRUE(decode_compiled_file(read_all(file), later->engine_hash(), key_of(hello)).has_value()) << c.name;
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
  // The temporary file's name is short and ours, whatever the module's.
  std::regex expected(
      "/proc/self/\\.quillctl-tmp\\.[0-9a-f]{16}\\.[0-9a-f]+: No such file or directory \\(os error 2\\)");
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
    return std::regex_search(text, m, std::regex("\\.quillctl-tmp\\.[0-9a-f]{16}\\.([0-9a-f]+):"))
               ? std::stoll(m[1], nullptr, 16)
               : -1;
  };
  ASSERT_GE(counter(first), 0);
  EXPECT_EQ(counter(second), counter(first) + 1);
}

}  // namespace
}  // namespace qm::wasm
