#include "qm-commands/command_inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "qm-core/file.h"

namespace qm {
namespace {

// A fresh directory, made the working directory while the test runs so that
// relative paths stay relative in the messages.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qm-arg-errors-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  static void write(const std::string& name, std::string_view content) {
    std::ofstream(name, std::ios::binary) << content;
  }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

TEST(CommandInputs, BadSelectorsAreUsageErrors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a)", "invalid selector: unbalanced )"},
      {"stage in (prod", "invalid selector: unbalanced ("},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_selector_arg(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().display_alternate(), message);
    EXPECT_TRUE(parsed.error().is<UsageError>()) << text;
  }
}

TEST(CommandInputs, GoodSelectorIsTheParsersSelector) {
  auto parsed = parse_selector_arg("stage in (prod),!decommissioned");
  ASSERT_TRUE(parsed.ok()) << parsed.error().display_alternate();
  EXPECT_EQ(*parsed, *parse_selector("stage in (prod),!decommissioned"));
}

TEST(CommandInputs, KeyValueArgumentsWithoutKeyAreUsageErrors) {
  auto team = parse_key_value_pairs({"team"});
  ASSERT_FALSE(team.ok());
  EXPECT_EQ(team.error().display_alternate(), "expected KEY=VALUE, got team");
  EXPECT_TRUE(team.error().is<UsageError>());

  const std::pair<std::vector<std::string>, std::string_view> cases[] = {
      {{"team"}, "expected KEY=VALUE, got team"},
      {{"=x"}, "expected KEY=VALUE, got =x"},
      {{"a=1", ""}, "expected KEY=VALUE, got "},
      {{"a=1", "team"}, "expected KEY=VALUE, got team"},
  };
  for (const auto& [arguments, message] : cases) {
    auto pairs = parse_key_value_pairs(arguments);
    ASSERT_FALSE(pairs.ok()) << message;
    EXPECT_EQ(pairs.error().display_alternate(), message);
    EXPECT_TRUE(pairs.error().is<UsageError>()) << message;
  }
}

TEST(CommandInputs, KeyValuePairsSplitAtTheFirstEquals) {
  const std::vector<std::string> arguments{"team=", "tier=a=b", "team=ops", "zone= x "};
  auto pairs = parse_key_value_pairs(arguments);
  ASSERT_TRUE(pairs.ok()) << pairs.error().display_alternate();
  const std::map<std::string, std::string> expected{{"team", "ops"}, {"tier", "a=b"}, {"zone", " x "}};
  EXPECT_EQ(*pairs, expected);
  EXPECT_TRUE(parse_key_value_pairs({})->empty());
}

using FileErrors = TempDir;

TEST_F(FileErrors, MissingFileNamesThePathAsGiven) {
  auto json = read_json_file("missing.json");
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().display_alternate(), "missing.json: No such file or directory (os error 2)");
  EXPECT_FALSE(json.error().is<UsageError>());

  auto text = read_text_file("sub/../missing.txt", FileKind::JsonBody);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().display_alternate(), "sub/../missing.txt: No such file or directory (os error 2)");
}

TEST_F(FileErrors, DirectoryAndNonUtf8TextFail) {
  std::filesystem::create_directory("dir");
  auto directory = read_text_file("dir", FileKind::JsonBody);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().display_alternate(), "dir: Is a directory (os error 21)");

  for (std::string_view bad : {"a\xff", "\xc0\xaf", "\xed\xa0\x80", "ok\xe2\x82"}) {
    write("bad.txt", bad);
    auto text = read_text_file("bad.txt", FileKind::JsonBody);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().display_alternate(), "bad.txt: stream did not contain valid UTF-8");
  }
}

// A file named on the command line is read only when it is a regular file,
// and only up to the limit of its kind; a FIFO or a device is refused
// without waiting on it.
TEST_F(FileErrors, FilesOutsideTheirKindsLimitAreRefused) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  write("program.vrl", std::string(1024 * 1024 + 1, '.'));
  write("limit.vrl", std::string(1024 * 1024, '.'));
  struct Case {
    std::string path;
    FileKind kind;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"fifo", FileKind::TelegrafConfig, "fifo: not a regular file"},
      {"/dev/zero", FileKind::RecorderExport, "/dev/zero: not a regular file"},
      {"/dev/null", FileKind::VrlEvents, "/dev/null: not a regular file"},
      {"program.vrl", FileKind::VrlProgram, "program.vrl: larger than the limit of 1 MiB for a VRL program"},
      {"limit.vrl", FileKind::VrlProgram, ""},
      {"program.vrl", FileKind::ParserSample, ""},
  };
  for (const auto& c : cases) {
    auto text = read_text_file(c.path, c.kind);
    if (c.error.empty()) {
      EXPECT_TRUE(text.ok()) << c.path << ": " << text.error().display_alternate();
    } else {
      ASSERT_FALSE(text.ok()) << c.path;
      EXPECT_EQ(text.error().display_alternate(), c.error);
    }
  }
  for (FileKind kind : {FileKind::MibModule, FileKind::SpecFile, FileKind::CatalogBundle})
    EXPECT_EQ(read_file("fifo", kind).error().display_alternate(), "not a regular file");
}

TEST_F(FileErrors, TextFileReadsWhole) {
  std::string content = "é\xef\xbf\xbd\n" + std::string(200'000, 'x') + "\n";
  write("a.txt", content);
  auto text = read_text_file("a.txt", FileKind::JsonBody);
  ASSERT_TRUE(text.ok()) << text.error().display_alternate();
  EXPECT_EQ(*text, content);
}

TEST_F(FileErrors, JsonFileHoldsOneValue) {
  write("body.json", "{\"a\": [1, 2]}\n\n");
  auto value = read_json_file("body.json");
  ASSERT_TRUE(value.ok()) << value.error().display_alternate();
  EXPECT_EQ(*value, Json::parse(R"({"a": [1, 2]})"));

  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{} {}", "body.json: trailing characters at line 1 column 4"},
      {"{\"a\": 1}\n{\"b\": 2}\n", "body.json: trailing characters at line 2 column 1"},
      {"", "body.json: EOF while parsing a value at line 1 column 0"},
      {"{\"a\": }", "body.json: expected value at line 1 column 7"},
  };
  for (const auto& [content, message] : cases) {
    write("body.json", content);
    auto read = read_json_file("body.json");
    ASSERT_FALSE(read.ok()) << content;
    EXPECT_EQ(read.error().display_alternate(), message);
    EXPECT_FALSE(read.error().is<UsageError>());
  }
}

}  // namespace
}  // namespace qm
