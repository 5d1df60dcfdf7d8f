#include "qm-spec/layout.h"

#include <gtest/gtest.h>

#include <string>

#include "qm-spec/parse.h"

namespace qm {
namespace {

using Lines = std::vector<std::string>;

TEST(CommentLines, TrimmedLinesStartingWithHash) {
  EXPECT_EQ(collect_comment_lines("\n  # one  \n\n#two\r\nx = 1\n\t#three"), (Lines{"# one", "#two", "#three"}));
  EXPECT_EQ(collect_comment_lines(""), Lines{});
  EXPECT_EQ(collect_comment_lines("\xe3\x80\x80# wide space\xe3\x80\x80"), Lines{"# wide space"});
  EXPECT_EQ(collect_comment_lines("# a  b\t c "), Lines{"# a  b\t c"});
}

TEST(SourceLayoutTest, CommentsAboveKeysAndHeaders) {
  SourceLayout layout = collect_source_layout(
      "# about the file\n"
      "apiVersion = \"v1alpha1\"\n"
      "# first block\n"
      "\n"
      "   # second block, indented   \n"
      "kind = \"Layer\"\n"
      "\n"
      "# above metadata\n"
      "[metadata]  # on the header line: dropped\n"
      "# above name\n"
      "name = \"cpu\"\n"
      "[spec]\n"
      "# above the guardrails header\n"
      "[spec.guardrails]\n"
      "x = 1\n");
  EXPECT_EQ(layout.comments_before[SourcePath{"apiVersion"}], Lines{"# about the file"});
  EXPECT_EQ(layout.comments_before[SourcePath{"kind"}], (Lines{"# first block", "# second block, indented"}));
  EXPECT_EQ(layout.comments_before[SourcePath{"metadata"}], Lines{"# above metadata"});
  EXPECT_EQ(layout.comments_before[(SourcePath{"metadata", "name"})], Lines{"# above name"});
  EXPECT_EQ(layout.comments_before[(SourcePath{"spec", "guardrails"})], Lines{"# above the guardrails header"});
  EXPECT_EQ(layout.comments_before.size(), 5u);
  EXPECT_TRUE(layout.comment_after.empty());
  EXPECT_TRUE(layout.closing_comments.empty());
}

TEST(SourceLayoutTest, CommentsAfterValuesAndAtTheEnd) {
  SourceLayout layout = collect_source_layout(
      "a = 1   # after a   \n"
      "# next line: belongs to b\n"
      "b = [\n"
      "  1, # inside the array: dropped\n"
      "  # dropped too\n"
      "  2,\n"
      "]  # after the array\n"
      "c = { x = 1 } # after the inline table\n"
      "d = \"\"\"\n"
      "multi # not a comment\n"
      "\"\"\" # after the string\n"
      "e.f = 3 # dotted\n"
      "# closing one\n"
      "\n"
      "  # closing two\n");
  EXPECT_EQ(layout.comment_after[SourcePath{"a"}], "# after a");
  EXPECT_EQ(layout.comments_before[SourcePath{"b"}], Lines{"# next line: belongs to b"});
  EXPECT_EQ(layout.comment_after[SourcePath{"b"}], "# after the array");
  EXPECT_EQ(layout.comment_after[SourcePath{"c"}], "# after the inline table");
  EXPECT_EQ(layout.comment_after[SourcePath{"d"}], "# after the string");
  EXPECT_EQ(layout.comment_after[(SourcePath{"e", "f"})], "# dotted");
  EXPECT_EQ(layout.comment_after.size(), 5u);
  EXPECT_EQ(layout.comments_before.size(), 1u);
  EXPECT_EQ(layout.closing_comments, (Lines{"# closing one", "# closing two"}));
}

TEST(SourceLayoutTest, ArrayOfTablesElementsCountPerParentElement) {
  SourceLayout layout = collect_source_layout(
      "# a0\n[[a]]\n"
      "# a0c0\n[[a.c]]\n"
      "# a0c1\n[[a.c]]\n"
      "# key in a0c1\nk = 1\n"
      "# a1\n[[a]]\n"
      "# a1c0\n[[a.c]]\n"
      "# a1c0d\n[a.c.d]\n");
  EXPECT_EQ(layout.comments_before[(SourcePath{"a", "0"})], Lines{"# a0"});
  EXPECT_EQ(layout.comments_before[(SourcePath{"a", "0", "c", "0"})], Lines{"# a0c0"});
  EXPECT_EQ(layout.comments_before[(SourcePath{"a", "0", "c", "1"})], Lines{"# a0c1"});
  EXPECT_EQ(layout.comments_before[(SourcePath{"a", "0", "c", "1", "k"})], Lines{"# key in a0c1"});
  EXPECT_EQ(layout.comments_before[(SourcePath{"a", "1"})], Lines{"# a1"});
  EXPECT_EQ(layout.comments_before[(SourcePath{"a", "1", "c", "0"})], Lines{"# a1c0"});
  EXPECT_EQ(layout.comments_before[(SourcePath{"a", "1", "c", "0", "d"})], Lines{"# a1c0d"});
}

TEST(SourceLayoutTest, QuotedAndDottedKeys) {
  SourceLayout layout = collect_source_layout(
      "[ spec . instances . \"inputs.cpu\" ]\n"
      "# above a dotted key\n"
      "options.percpu = true # after it\n"
      "# escaped\n"
      "\"a\\u00e9\\\"#\" = 1\n"
      "# literal\n"
      "'C:\\#' = 2\n");
  SourcePath base = {"spec", "instances", "inputs.cpu"};
  auto below = [&](std::vector<std::string> tail) {
    SourcePath p = base;
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
  };
  EXPECT_EQ(layout.comments_before[below({"options", "percpu"})], Lines{"# above a dotted key"});
  EXPECT_EQ(layout.comment_after[below({"options", "percpu"})], "# after it");
  EXPECT_EQ(layout.comments_before[below({"a\xc3\xa9\"#"})], Lines{"# escaped"});
  EXPECT_EQ(layout.comments_before[below({"C:\\#"})], Lines{"# literal"});
}

TEST(SourceLayoutTest, HashInsideStringsIsNeverAComment) {
  std::string text =
      "a = \"# basic \\\" # still\"\n"
      "b = '# literal'\n"
      "c = \"\"\"\n# multi basic\n\"\" # \\\"\"\" # \n\"\"\"\"\"\n"
      "d = '''\n# multi literal\n'' #'''''\n"
      "e = [\"#\", '#', \"\"\"#\"\"\", '''#''']\n"
      "f = { \"#k\" = \"#v\" }\n"
      "\"#key\" = 1\n"
      "# the only comment\n";
  ASSERT_TRUE(parse_spec_text(text).ok()) << parse_spec_text(text).error().display();
  SourceLayout layout = collect_source_layout(text);
  EXPECT_TRUE(layout.comments_before.empty());
  EXPECT_TRUE(layout.comment_after.empty());
  EXPECT_EQ(layout.closing_comments, Lines{"# the only comment"});
}

TEST(SourceLayoutTest, CrLfGivesTheSameLayout) {
  std::string lf =
      "# top\napiVersion = \"v1alpha1\"  # v\n[spec]\n# inside\nx = \"\"\"\na\n\"\"\"\n"
      "[[spec.stages]]\n# s\nname = \"a\"\n# end\n";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  SourceLayout a = collect_source_layout(lf);
  SourceLayout b = collect_source_layout(crlf);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a.comments_before, b.comments_before);
  EXPECT_EQ(a.comment_after, b.comment_after);
  EXPECT_EQ(a.closing_comments, b.closing_comments);
  EXPECT_EQ(b.comment_after[SourcePath{"apiVersion"}], "# v");
}

TEST(SourceLayoutTest, UnreadableTextGivesEmptyLayout) {
  for (const char* text : {"# c\na = \"open\n", "# c\n[a\n", "# c\na = 1 b\n", "# c\n= 1\n", "# c\rx = 1\n",
                           "# bell \x07\na = 1\n", "# c\n[[a]]\n[a]\n", "# c\na = '''x\n"})
    EXPECT_TRUE(collect_source_layout(text).empty()) << text;
}

TEST(SourceLayoutTest, CommentsUnderHugeKeysAreNotCarried) {
  std::string key(600000, 'k');
  std::string text = "[\"" + key + "\"]\n";
  for (int i = 0; i < 2000; ++i) text += "# c\nk" + std::to_string(i) + " = 1 # d\n";
  EXPECT_TRUE(collect_source_layout(text).empty());
  EXPECT_FALSE(collect_source_layout("# c\n[\"" + std::string(4000, 'k') + "\"]\n").empty());
}

TEST(KeyPathDepth, CountsHeadersKeysAndNesting) {
  EXPECT_EQ(toml_key_path_depth("", 256), 0u);
  EXPECT_EQ(toml_key_path_depth("a = 1\n", 256), 1u);
  EXPECT_EQ(toml_key_path_depth("a.b.c = 1\n", 256), 3u);
  EXPECT_EQ(toml_key_path_depth("[a.b]\nc.d = 1\n", 256), 4u);
  EXPECT_EQ(toml_key_path_depth("[[a]]\nb = 1\n", 256), 3u);
  EXPECT_EQ(toml_key_path_depth("a = [[1], { b.c = [2] }]\n", 256), 5u);
  EXPECT_EQ(toml_key_path_depth("s = \"a.b.c.d.e\"\nv = 1.5\n", 256), 1u);
  // Faulty lines are skipped, the rest is still measured.
  EXPECT_EQ(toml_key_path_depth("= = =\na.b = 1\n", 256), 2u);
  std::string deep = "a";
  for (int i = 0; i < 1000; ++i) deep += ".a";
  EXPECT_GT(toml_key_path_depth(deep + " = 1\n", 256), 256u);
}

}  // namespace
}  // namespace qm
