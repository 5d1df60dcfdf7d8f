#include "quillctl/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scratch.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The names in a directory, sorted.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

Ctx ctx(std::string server, std::string token, std::optional<fs::path> ca_cert = std::nullopt) {
  return Ctx{std::move(server), std::move(token), std::move(ca_cert)};
}

// --- location --------------------------------------------------------------

struct LocationCase {
  std::map<std::string, std::string> env;
  std::string config;
  std::string cache;
};

TEST(ConfigLocation, FirstSetVariableWinsEvenWhenEmpty) {
  const std::vector<LocationCase> cases = {
      {{{"QUILLCTL_CONFIG", "/etc/q/settings.conf"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}},
       "/etc/q/settings.conf",
       "/home/u/.cache/quillctl"},
      {{{"QUILLCTL_CONFIG", ""}, {"XDG_CONFIG_HOME", "/xdg"}}, "", "quillctl"},
      {{{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/cache"}},
       "/xdg/quillctl/config.toml",
       "/cache/quillctl"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}, {"XDG_CACHE_HOME", ""}}, "quillctl/config.toml", "quillctl"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/quillctl/config.toml", "/home/u/.cache/quillctl"},
      {{}, ".config/quillctl/config.toml", "quillctl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(config_path(env_of(c.env)).string(), c.config);
    EXPECT_EQ(cache_dir(env_of(c.env)).string(), c.cache);
  }
}

// --- written text ------------------------------------------------------------

TEST(ConfigText, WritesCurrentThenOneTablePerContextInNameOrder) {
  Config config;
  config.current = "prod";
  config.contexts["staging.eu"] = ctx("https://staging.example", "qm_s", fs::path("/etc/ca.pem"));
  config.contexts["prod"] = ctx("https://prod.example", "qm_p");
  auto text = render_config(config);
  ASSERT_TRUE(text.ok()) << text.error().display_alternate();
  EXPECT_EQ(*text,
            "current = \"prod\"\n"
            "\n"
            "[contexts.prod]\n"
            "server = \"https://prod.example\"\n"
            "token = \"qm_p\"\n"
            "\n"
            "[contexts.\"staging.eu\"]\n"
            "server = \"https://staging.example\"\n"
            "token = \"qm_s\"\n"
            "ca_cert = \"/etc/ca.pem\"\n");
}

TEST(ConfigText, WithoutCurrentOrContexts) {
  EXPECT_EQ(*render_config(Config{}), "");
  Config config;
  config.contexts["a"] = ctx("s", "t");
  EXPECT_EQ(*render_config(config), "[contexts.a]\nserver = \"s\"\ntoken = \"t\"\n");
  Config only_current;
  only_current.current = "gone";
  EXPECT_EQ(*render_config(only_current), "current = \"gone\"\n");
}

TEST(ConfigText, ContextNamesAsKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a-b_C9", "[contexts.a-b_C9]"},
      {"a.b", "[contexts.\"a.b\"]"},
      {"a b", "[contexts.\"a b\"]"},
      {"\xC3\xA9t\xC3\xA9", "[contexts.\"\xC3\xA9t\xC3\xA9\"]"},
      {"", "[contexts.\"\"]"},
      {"say \"hi\"", "[contexts.'say \"hi\"']"},
      {"back\\slash", "[contexts.'back\\slash']"},
      {"it's", "[contexts.\"it's\"]"},
      {"it's \"x\"", "[contexts.\"it's \\\"x\\\"\"]"},
      {"tab\t\"", "[contexts.\"tab\\t\\\"\"]"},
  };
  for (const auto& [name, header] : cases) {
    SCOPED_TRACE(name);
    Config config;
    config.contexts[name] = ctx("s", "t");
    EXPECT_EQ(*render_config(config), header + "\nserver = \"s\"\ntoken = \"t\"\n");
  }
}

TEST(ConfigText, ValuesWithBackslashOrQuoteUseSingleQuotes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\certs\\ca.pem", "'C:\\certs\\ca.pem'"},
      {"say \"x\"", "'say \"x\"'"},
      {"it's", "\"it's\""},
      {"it's C:\\x", "\"it's C:\\\\x\""},
      {"line\nbreak\\", "\"line\\nbreak\\\\\""},
  };
  for (const auto& [path, value] : cases) {
    SCOPED_TRACE(path);
    Config config;
    config.contexts["a"] = ctx("s", "t", fs::path(path));
    EXPECT_EQ(*render_config(config), "[contexts.a]\nserver = \"s\"\ntoken = \"t\"\nca_cert = " + value + "\n");
  }
}

// --- round trips -------------------------------------------------------------

TEST(ConfigRoundTrip, OddNamesAndValuesReadBackUnchanged) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  Config config;
  config.current = "a.b";
  for (const std::string name : {"a.b", "a b", "\xC3\xA9", "it's \"q\"", "say \"hi\"", "", "plain"}) {
    config.contexts[name] = ctx("https://" + name, "tok " + name);
  }
  config.contexts["win"] = ctx("http://h", "t", fs::path("C:\\Users\\ann\\ca.pem"));
  config.contexts["odd"] = ctx("http://h", "t\x01\x7F", fs::path("it's \"x\"\n\\"));
  ASSERT_TRUE(save_config(config, path).ok());
  auto loaded = load_config(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display_alternate() << "\n" << read_text(path);
  EXPECT_EQ(*loaded, config);
  EXPECT_THAT(read_text(path), HasSubstr("ca_cert = 'C:\\Users\\ann\\ca.pem'\n"));
}

// --- reading -----------------------------------------------------------------

TEST(ConfigLoad, MissingFileOrDirectoryIsAnEmptyConfig) {
  TempDir dir;
  for (const auto& path : {dir.path() / "config.toml", dir.path() / "no" / "such" / "config.toml"}) {
    auto loaded = load_config(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().display_alternate();
    EXPECT_EQ(*loaded, Config{});
  }
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST(ConfigLoad, ArrayContextsAndUnknownKeys) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  write_text(path,
             "# hand-edited\n"
             "extra = 1\n"
             "seen = 2024-01-01T10:00:00Z\n"
             "current = \"b\"\n"
             "[contexts]\n"
             "a = [\"https://a\", \"ta\"]\n"
             "c = [\"https://c\", \"tc\", \"/ca.pem\"]\n"
             "[contexts.b]\n"
             "server = \"https://b\"\n"
             "token = \"tb\"\n"
             "note = { any = [1, 2] }\n"
             "born = 1979-05-27\n"
             "at = 07:32:00\n"
             "ratio = nan\n"
             "limit = -inf\n");
  auto loaded = load_config(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display_alternate();
  Config expected;
  expected.current = "b";
  expected.contexts["a"] = ctx("https://a", "ta");
  expected.contexts["b"] = ctx("https://b", "tb");
  expected.contexts["c"] = ctx("https://c", "tc", fs::path("/ca.pem"));
  EXPECT_EQ(*loaded, expected);

  ASSERT_TRUE(save_config(*loaded, path).ok());
  const std::string saved = read_text(path);
  EXPECT_THAT(saved, Not(HasSubstr("extra")));
  EXPECT_THAT(saved, Not(HasSubstr("note")));
  EXPECT_THAT(saved, Not(HasSubstr("1979")));
}

TEST(ConfigLoad, DatesAndNanWhereAStringBelongsFail) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  for (const std::string text : {"current = 2024-01-01\n", "[contexts.a]\nserver = 07:32:00\ntoken = \"t\"\n",
                                 "[contexts.a]\nserver = \"s\"\ntoken = nan\n"}) {
    SCOPED_TRACE(text);
    write_text(path, text);
    auto loaded = load_config(path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_THAT(loaded.error().display_alternate(), StartsWith("reading " + path.string() + ": invalid type: "));
    EXPECT_THAT(loaded.error().display_alternate(), EndsWith(", expected a string"));
  }
}

TEST(ConfigLoad, BadFilesFailWithReadingAndTheCause) {
  struct Case {
    std::string text;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"[contexts.a]\nserver = \"s\"\n", "missing field `token`"},
      {"[contexts.a]\nother = 1\n", "missing field `server`"},
      {"[contexts.a]\ntoken = \"t\"\n", "missing field `server`"},
      {"contexts = { a = 5 }\n", "invalid type: integer `5`, expected struct Ctx"},
      // A misplaced string may be a token: it is not quoted back.
      {"contexts = { a = \"qm_secret\" }\n", "invalid type: string, expected struct Ctx"},
      {"contexts = { a = [\"s\"] }\n", "invalid length 1, expected struct Ctx with 3 elements"},
      {"contexts = { a = [] }\n", "invalid length 0, expected struct Ctx with 3 elements"},
      {"contexts = { a = [\"s\", 7] }\n", "invalid type: integer `7`, expected a string"},
      {"current = 5\n", "invalid type: integer `5`, expected a string"},
      {"contexts = \"qm_secret\"\n", "invalid type: string, expected a map"},
      {"[contexts.a]\nserver = true\ntoken = \"t\"\n", "invalid type: boolean `true`, expected a string"},
      {"[contexts.a]\nserver = \"s\"\ntoken = \"t\"\nca_cert = 1.5\n",
       "invalid type: floating point `1.5`, expected a string"},
      // A present field of the wrong type is named before a missing one, and
      // an element of the wrong type before a wrong length.
      {"[contexts.a]\ntoken = 5\n", "invalid type: integer `5`, expected a string"},
      {"contexts = { a = [5] }\n", "invalid type: integer `5`, expected a string"},
      {"contexts = { a = [\"s\", \"t\", \"c\", 5] }\n", "invalid length 4, expected struct Ctx with 3 elements"},
  };
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(path, c.text);
    auto loaded = load_config(path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().display_alternate(), "reading " + path.string() + ": " + c.cause);
  }
}

TEST(ConfigLoad, SyntaxErrorsNameTheLine) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  write_text(path, "current = \"a\"\n[contexts.a\n");
  auto loaded = load_config(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_THAT(loaded.error().display_alternate(), StartsWith("reading " + path.string() + ": "));
  EXPECT_THAT(loaded.error().display_alternate(), HasSubstr("line 2"));

  write_text(path, "current = \"\xFF\"\n");
  loaded = load_config(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_THAT(loaded.error().display_alternate(), StartsWith("reading " + path.string() + ": "));
}

TEST(ConfigLoad, OtherReadFailuresAreSystemErrors) {
  TempDir dir;
  fs::create_directory(dir.path() / "config.toml");
  write_text(dir.path() / "file", "x");
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir.path() / "config.toml", "Is a directory (os error 21)"},
      {dir.path() / "file" / "config.toml", "Not a directory (os error 20)"},
  };
  for (const auto& [path, cause] : cases) {
    auto loaded = load_config(path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().display_alternate(), "reading " + path.string() + ": " + cause);
  }
}

TEST(ConfigLoad, OnlyABoundedRegularFileIsRead) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = dir.path() / "huge.toml";
  write_text(huge, "");
  fs::resize_file(huge, 1024 * 1024 + 1);
  const std::vector<std::pair<fs::path, std::string>> cases = {
      // Refused at once, not waited on.
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {huge, "larger than the limit of 1 MiB"},
  };
  for (const auto& [path, cause] : cases) {
    auto loaded = load_config(path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().display_alternate(), "reading " + path.string() + ": " + cause);
  }
}

// --- saving ------------------------------------------------------------------

TEST(ConfigSave, TemporaryNameReplacesTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/d/config.toml", "/d/config.toml.tmp"}, {"/d/settings.conf", "/d/settings.toml.tmp"},
      {"/d/settings", "/d/settings.toml.tmp"},  {"/d/.quillctl", "/d/.quillctl.toml.tmp"},
      {"config.toml", "config.toml.tmp"},
  };
  for (const auto& [path, temp] : cases) EXPECT_EQ(temp_config_path(path).string(), temp);
}

TEST(ConfigSave, CreatesPrivateDirectoriesAndAPrivateFile) {
  TempDir dir;
  const fs::path path = dir.path() / "home" / ".config" / "quillctl" / "settings.conf";
  Config config;
  insert_context(config, "a", ctx("https://a", "qm_secret"));
  ::umask(022);
  ASSERT_TRUE(save_config(config, path).ok());
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "home"), 0700u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_FALSE(fs::exists(dir.path() / "home/.config/quillctl/settings.toml.tmp"));
  EXPECT_EQ(read_text(path), "current = \"a\"\n\n[contexts.a]\nserver = \"https://a\"\ntoken = \"qm_secret\"\n");
}

TEST(ConfigSave, ReplacesAWorldReadableFileWithAPrivateOne) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  write_text(path, "current = \"old\"\n");
  ::chmod(path.c_str(), 0644);
  Config config;
  insert_context(config, "new", ctx("s", "t"));
  ASSERT_TRUE(save_config(config, path).ok());
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(load_config(path)->current, "new");
}

TEST(ConfigSave, NeverFollowsAPlantedTemporaryFile) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  const fs::path victim = dir.path() / "victim";
  write_text(victim, "untouched");
  fs::create_symlink(victim, temp_config_path(path));
  Config config;
  insert_context(config, "a", ctx("s", "qm_secret"));
  ASSERT_TRUE(save_config(config, path).ok());
  EXPECT_EQ(read_text(victim), "untouched");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(load_config(path)->contexts.at("a").token, "qm_secret");
}

TEST(ConfigSave, AFailedSaveLeavesTheOldFileIntact) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  const std::string old_text = "current = \"old\"\n\n[contexts.old]\nserver = \"s\"\ntoken = \"t\"\n";
  write_text(path, old_text);

  // A temporary name taken by a directory does not stop the save: each
  // save has a name of its own.
  fs::create_directories(temp_config_path(path) / "busy");
  Config config;
  insert_context(config, "new", ctx("s2", "t2"));
  ASSERT_TRUE(save_config(config, path).ok());
  EXPECT_EQ(load_config(path)->current, "new");
  fs::remove_all(temp_config_path(path));
  write_text(path, old_text);

  // A CA path that is not UTF-8 fails before anything is written.
  config.contexts["new"].ca_cert = fs::path("/certs/\xFF.pem");
  Status saved = save_config(config, path);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display_alternate(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_text(path), old_text);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"config.toml"});

  // A rename that fails removes the temporary file it was to move.
  const fs::path occupied = dir.path() / "occupied";
  fs::create_directories(occupied / "config.toml" / "inside");
  config.contexts["new"].ca_cert.reset();
  saved = save_config(config, occupied / "config.toml");
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error().display_alternate(), HasSubstr("(os error"));
  EXPECT_EQ(files_in(occupied), std::vector<std::string>{"config.toml"});
}

TEST(ConfigSave, ConcurrentSavesAllSucceedAndTheLastRenameWins) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  std::vector<std::thread> savers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 12; ++t) {
    savers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        Config config;
        for (int c = 0; c < 12; ++c) config.contexts["c" + std::to_string(c)] = ctx("https://s", "qm_t");
        config.current = "c" + std::to_string(t);
        if (!save_config(config, path).ok()) ++failures;
      }
    });
  }
  for (auto& saver : savers) saver.join();
  EXPECT_EQ(failures.load(), 0);
  auto loaded = load_config(path);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->contexts.size(), 12u);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"config.toml"});
}

TEST(ConfigSave, WritesThroughASymlinkedFile) {
  TempDir dir;
  fs::create_directories(dir.path() / "dotfiles");
  fs::create_directories(dir.path() / "home" / "links");
  const fs::path target = dir.path() / "dotfiles" / "quillctl.toml";
  write_text(target, "current = \"old\"\n\n[contexts.old]\nserver = \"s\"\ntoken = \"qm_old_secret\"\n");
  ::chmod(target.c_str(), 0644);
  // A relative link to a relative link: both are followed.
  const fs::path hop = dir.path() / "home" / "links" / "hop.toml";
  fs::create_symlink("../../dotfiles/quillctl.toml", hop);
  const fs::path link = dir.path() / "home" / "config.toml";
  fs::create_symlink("links/hop.toml", link);

  Config config;
  insert_context(config, "new", ctx("https://n", "qm_new"));
  ASSERT_TRUE(save_config(config, link).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(hop));
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(load_config(link)->current, "new");
  EXPECT_THAT(read_text(target), Not(HasSubstr("qm_old_secret")));
  EXPECT_EQ(files_in(dir.path() / "dotfiles"), std::vector<std::string>{"quillctl.toml"});
}

TEST(ConfigSave, APathThatNamesNoFileFailsBeforeWritingAnything) {
  TempDir dir;
  Config config;
  insert_context(config, "a", ctx("s", "qm_secret"));
  for (const fs::path& path : {fs::path(dir.path().string() + "/"), dir.path() / "sub" / ".."}) {
    SCOPED_TRACE(path.string());
    Status saved = save_config(config, path);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().display_alternate(), "Is a directory (os error 21)");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ConfigSave, ParentThatIsAFileIsASystemError) {
  TempDir dir;
  write_text(dir.path() / "file", "x");
  Status saved = save_config(Config{}, dir.path() / "file" / "sub" / "config.toml");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display_alternate(), "Not a directory (os error 20)");
}

// --- contexts ----------------------------------------------------------------

TEST(ConfigContexts, InsertReplacesWholeAndMakesCurrent) {
  Config config;
  insert_context(config, "a", ctx("https://a", "t1", fs::path("/ca.pem")));
  insert_context(config, "b", ctx("https://b", "t2"));
  EXPECT_EQ(config.current, "b");
  insert_context(config, "a", ctx("https://a2", "t3"));
  EXPECT_EQ(config.current, "a");
  EXPECT_EQ(config.contexts.at("a"), ctx("https://a2", "t3"));
  EXPECT_EQ(config.contexts.size(), 2u);
}

TEST(ConfigContexts, ResolutionFieldByField) {
  Config config;
  config.current = "a";
  config.contexts["a"] = ctx("https://a/", "ta", fs::path("/a.pem"));
  config.contexts["b"] = ctx("https://b", "tb");
  const Config empty;
  Config dangling;
  dangling.current = "removed";
  dangling.contexts["b"] = ctx("https://b", "tb");

  struct Case {
    const Config* config;
    std::optional<std::string> name;
    ContextOverrides overrides;
    std::optional<std::string> server, token;
    std::optional<fs::path> ca_cert;
  };
  const std::vector<Case> cases = {
      {&config, {}, {}, "https://a/", "ta", fs::path("/a.pem")},
      {&config, "b", {}, "https://b", "tb", {}},
      {&config, {}, {"https://env", {}, {}}, "https://env", "ta", fs::path("/a.pem")},
      {&config, "b", {{}, "tenv", fs::path("/env.pem")}, "https://b", "tenv", fs::path("/env.pem")},
      {&dangling, {}, {}, {}, {}, {}},
      {&dangling, {}, {"https://env", {}, {}}, "https://env", {}, {}},
      {&empty, {}, {{}, "tenv", {}}, {}, "tenv", {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    auto resolved = resolve_server_and_token(*c.config, c.name, c.overrides);
    ASSERT_TRUE(resolved.ok()) << resolved.error().display_alternate();
    EXPECT_EQ(resolved->server, c.server);
    EXPECT_EQ(resolved->token, c.token);
    EXPECT_EQ(resolve_ca_cert(*c.config, c.name, c.overrides), c.ca_cert);
  }
}

TEST(ConfigContexts, AnUnknownGivenNameIsAnError) {
  Config config;
  config.contexts["a"] = ctx("https://a", "ta", fs::path("/a.pem"));
  const ContextOverrides overrides{"https://env", "tenv", {}};
  for (const std::string name : {"nosuch", ""}) {
    auto resolved = resolve_server_and_token(config, name, overrides);
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.error().display_alternate(), "no context " + name);
    EXPECT_EQ(resolve_ca_cert(config, name, overrides), std::nullopt);
  }
}

TEST(ConfigContexts, ListRowsAndJsonNeverShowTokens) {
  Config config;
  config.current = "b";
  config.contexts["b"] = ctx("https://b", "qm_secret_b", fs::path("/ca.pem"));
  config.contexts["a"] = ctx("https://a", "qm_secret_a");
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(context_list_rows(config), (Rows{{"", "a", "https://a"}, {"*", "b", "https://b"}}));
  const auto items = context_list_json(config);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (Json{{"name", "a"}, {"server", "https://a"}, {"current", false}}));
  EXPECT_EQ(items[1], (Json{{"name", "b"}, {"server", "https://b"}, {"current", true}}));
}

// The host as a browser's URL parser serialises it; the whole text when it
// is no URL or has no host.
TEST(ConfigContexts, DefaultNameIsTheUrlHost) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://Acme.Example.COM:8443/tenant", "acme.example.com"},
      {"http://127.0.0.1:8080", "127.0.0.1"},
      {"https://0x7f.1/", "127.0.0.1"},
      {"http://[::1]:9000/", "[::1]"},
      {"http://[0:0:0:0:0:0:0:1]", "[::1]"},
      {"http://[::FFFF:1.2.3.4]/", "[::ffff:102:304]"},
      {"https://B\xC3\x9C"
       "cher.example/",
       "xn--bcher-kva.example"},
      {"https://fa\xC3\x9F.example", "xn--fa-hia.example"},
      {"https://%41cme.example", "acme.example"},
      {"https://user:pw@host.example/", "host.example"},
      {"https://host.example\\path", "host.example"},
      {"https://host.example.", "host.example."},
      {"https://1.2.3.4.5", "https://1.2.3.4.5"},
      {"https://host.example:99999", "https://host.example:99999"},
      {"file:///etc/quillctl", "file:///etc/quillctl"},
      {"example.com", "example.com"},
      {"not a url", "not a url"},
  };
  for (const auto& [server, name] : cases) EXPECT_EQ(default_context_name(server), name) << server;
}

}  // namespace
}  // namespace qm
