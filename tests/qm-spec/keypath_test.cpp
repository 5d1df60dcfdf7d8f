#include "qm-spec/keypath.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qm {
namespace {

using Segments = std::vector<std::string>;

struct GoodCase {
  std::string input;
  Segments expected;
};

TEST(ParseKeyPath, SplitsAtDotsOutsideQuotes) {
  const std::vector<GoodCase> cases = {
      {"tags.env", {"tags", "env"}},
      {"a", {"a"}},
      {R"(outputs."main.cfg".url)", {"outputs", "main.cfg", "url"}},
      {"a b.c", {"a b", "c"}},
      {R"(ab"c)", {R"(ab"c)"}},  // a quote inside an unquoted segment is ordinary
      {R"("a\"b")", {R"(a"b)"}},
      {R"("a\nb")", {"anb"}},  // no escape sequences: the letter n
      {R"("a\\b")", {R"(a\b)"}},
      {R"("")", {""}},
      {R"(a."".b)", {"a", "", "b"}},
      {R"(a\b)", {R"(a\b)"}},  // a backslash outside quotes is ordinary
      {" a . b ", {" a ", " b "}},
      {"\"tab\there\"", {"tab\there"}},
      {"r\xc3\xa9seau.\"\xe2\x86\x92\"", {"r\xc3\xa9seau", "\xe2\x86\x92"}},
  };
  for (const auto& c : cases) {
    auto result = parse_key_path(c.input);
    ASSERT_TRUE(result.ok()) << c.input << ": " << result.error().display();
    EXPECT_EQ(*result, c.expected) << c.input;
  }
}

struct BadCase {
  std::string input;
  std::string expected;
};

TEST(ParseKeyPath, RefusesBrokenPaths) {
  const std::vector<BadCase> cases = {
      {"", R"(empty segment in "")"},
      {"a.", R"(empty segment in "a.")"},
      {".a", R"(empty segment in ".a")"},
      {"a..b", R"(empty segment in "a..b")"},
      {R"("x".)", R"(empty segment in "\"x\".")"},
      {R"("x"b)", R"(unexpected 'b' after quoted segment in "\"x\"b")"},
      {R"("x"')", R"(unexpected '\'' after quoted segment in "\"x\"'")"},
      {"\"x\"\xc3\xa9", "unexpected '\xc3\xa9' after quoted segment in \"\\\"x\\\"\xc3\xa9\""},
      {"\"x\"\n", R"(unexpected '\n' after quoted segment in "\"x\"\n")"},
      {R"(a."b)", R"(unterminated quote in "a.\"b")"},
      {R"("b\")", R"(unterminated quote in "\"b\\\"")"},
      {R"("b\)", "dangling escape"},
  };
  for (const auto& c : cases) {
    auto result = parse_key_path(c.input);
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error().display(), c.expected) << c.input;
  }
}

TEST(JoinKeyPath, QuotesEverySegmentThatIsNotBare) {
  EXPECT_EQ(join_key_path({"spec", "instances", "inputs.cpu"}), R"(spec.instances."inputs.cpu")");
  EXPECT_EQ(join_key_path({""}), R"("")");
  EXPECT_EQ(join_key_path({R"(a"b)"}), R"("a\"b")");
  EXPECT_EQ(join_key_path({R"(a\b)"}), R"("a\\b")");
  EXPECT_EQ(join_key_path({"A-z_09"}), "A-z_09");
  EXPECT_EQ(join_key_path({"a b", "\xc3\xa9"}), "\"a b\".\"\xc3\xa9\"");
  // Control characters stay as they are, so the text reads back unchanged.
  EXPECT_EQ(join_key_path({"a\tb"}), "\"a\tb\"");
}

// Segments from an alphabet that favours the characters with a meaning in
// the dotted text.
Segments random_segments(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {"a",
                                                  "Z",
                                                  "0",
                                                  "-",
                                                  "_",
                                                  ".",
                                                  "\"",
                                                  "\\",
                                                  " ",
                                                  "\t",
                                                  "\n",
                                                  "\r",
                                                  std::string(1, '\0'),
                                                  "\x1b",
                                                  "\x7f",
                                                  "\xc2\x85",
                                                  "\xc3\xa9",
                                                  "\xe2\x80\xa8",
                                                  "\xef\xbb\xbf",
                                                  "\xf0\x9f\x98\x80",
                                                  "n",
                                                  "'",
                                                  "\xff"};
  std::uniform_int_distribution<size_t> count(1, 5);
  std::uniform_int_distribution<size_t> length(0, 6);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  Segments segments(count(rng));
  for (auto& segment : segments) {
    size_t n = length(rng);
    for (size_t i = 0; i < n; ++i) segment += pieces[pick(rng)];
  }
  return segments;
}

TEST(KeyPathProperty, ParseReadsBackEveryJoinedPath) {
  std::mt19937 rng(20240517);
  for (int round = 0; round < 20000; ++round) {
    Segments segments = random_segments(rng);
    std::string text = join_key_path(segments);
    auto parsed = parse_key_path(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().display();
    ASSERT_EQ(*parsed, segments) << text;
  }
}

bool is_key_path_message(const std::string& message) {
  for (std::string_view prefix : {"empty segment in \"", "unterminated quote in \"", "unexpected '"}) {
    if (message.rfind(prefix, 0) == 0) return true;
  }
  return message == "dangling escape";
}

TEST(KeyPathMutation, BrokenTextsGiveOneOfTheMessages) {
  const std::vector<std::string> seeds = {"tags.env", R"(outputs."main.cfg".url)", R"(a."".b)", R"("a\"b".c)", "a b.c"};
  const std::string alphabet = ".\"\\ab \t\xc3\xa9";
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> edits(1, 4);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    for (size_t e = edits(rng); e > 0; --e) {
      size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          text = text.substr(0, at);
          break;
      }
    }
    auto result = parse_key_path(text);
    if (result.ok()) {
      ASSERT_FALSE(result->empty()) << text;
      auto again = parse_key_path(join_key_path(*result));
      ASSERT_TRUE(again.ok()) << text;
      EXPECT_EQ(*again, *result) << text;
    } else {
      EXPECT_TRUE(is_key_path_message(result.error().display())) << text << ": " << result.error().display();
    }
  }
}

}  // namespace
}  // namespace qm
