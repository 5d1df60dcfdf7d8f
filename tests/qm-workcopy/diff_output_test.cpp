#include "qm-workcopy/diff_output.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ClassifyChange, WordForEachKindOfChange) {
  const SpecFiles base = {{"layers/a.toml", "x\n"}};
  EXPECT_EQ(classify_change(base, "layers/new.toml", std::string("y\n")), "added");
  EXPECT_EQ(classify_change(base, "layers/a.toml", std::nullopt), "deleted");
  EXPECT_EQ(classify_change(base, "layers/a.toml", std::string("y\n")), "modified");
}

// Lines "1\n" .. "n\n".
std::string numbered(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
  return s;
}

std::string replace_line(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

TEST(UnifiedDiff, WholeTexts) {
  struct Case {
    std::string name, old_text, new_text, expected;
  };
  const std::vector<Case> cases = {
      {"added file", "", "a\nb\nc\n", "--- a/p\n+++ b/p\n@@ -0,0 +1,3 @@\n+a\n+b\n+c\n"},
      {"added one-line file", "", "a\n", "--- a/p\n+++ b/p\n@@ -0,0 +1 @@\n+a\n"},
      {"deleted file", "a\nb\n", "", "--- a/p\n+++ b/p\n@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"same lines", "a\nb\n", "a\nb\n", ""},
      {"empty file added", "", "", ""},
      {"last line without newline on both sides", "a\nb", "a\nc",
       "--- a/p\n+++ b/p\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
      {"newline added at the end", "a", "a\n", "--- a/p\n+++ b/p\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n"},
      {"replace shows deletions first", "a\nb\nc\nd\n", "a\nX\nY\nd\n",
       "--- a/p\n+++ b/p\n@@ -1,4 +1,4 @@\n a\n-b\n-c\n+X\n+Y\n d\n"},
      {"insertion in the middle", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\nnew\n5\n6\n7\n8\n",
       "--- a/p\n+++ b/p\n@@ -2,6 +2,7 @@\n 2\n 3\n 4\n+new\n 5\n 6\n 7\n"},
      {"pure insertion without context", "a\n", "a\nb\n", "--- a/p\n+++ b/p\n@@ -1 +1,2 @@\n a\n+b\n"},
      {"lines ended by CRLF", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n",
       "--- a/p\n+++ b/p\n@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\r\n"},
      // A carriage return alone ends a line: no line feed is added and no
      // marker follows.
      {"lines ended by CR", "a\rb\rc\r", "a\rB\rc\r", "--- a/p\n+++ b/p\n@@ -1,3 +1,3 @@\n a\r-b\r+B\r c\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unified_diff("p", c.old_text, c.new_text), c.expected) << c.name;
  }
}

TEST(UnifiedDiff, SixUnchangedLinesShareAHunkAndSevenSplitIt) {
  const std::string base = numbered(20);
  // Changes at lines 5 and 12 leave 6 lines between them; 5 and 13 leave 7.
  const std::string six = replace_line(replace_line(base, "\n5\n", "\nfive\n"), "\n12\n", "\ntwelve\n");
  EXPECT_EQ(unified_diff("p", base, six),
            "--- a/p\n+++ b/p\n@@ -2,14 +2,14 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n 9\n 10\n 11\n-12\n+twelve\n"
            " 13\n 14\n 15\n");
  const std::string seven = replace_line(replace_line(base, "\n5\n", "\nfive\n"), "\n13\n", "\nthirteen\n");
  EXPECT_EQ(unified_diff("p", base, seven),
            "--- a/p\n+++ b/p\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"
            "@@ -10,7 +10,7 @@\n 10\n 11\n 12\n-13\n+thirteen\n 14\n 15\n 16\n");
}

TEST(UnifiedDiff, HunkAtTheStartAndEndOfALongFile) {
  const std::string base = numbered(10);
  EXPECT_EQ(unified_diff("layers/a.toml", base, "0\n" + base + "11\n"),
            "--- a/layers/a.toml\n+++ b/layers/a.toml\n@@ -1,3 +1,4 @@\n+0\n 1\n 2\n 3\n@@ -8,3 +9,4 @@\n 8\n 9\n 10\n"
            "+11\n");
}

TEST(DiffStat, LinesTotalsAndLabels) {
  const SpecFiles base = {
      {"layers/gone.toml", "a\nb\n"}, {"layers/mod.toml", "x\ny\nz\n"}, {"layers/same.toml", "s\n"}};
  const WorkingChanges changes = {
      {"layers/empty.toml", std::string()},
      {"layers/gone.toml", std::nullopt},
      {"layers/mod.toml", std::string("x\nY\nz\nw\n")},
      {"layers/new.toml", std::string("n\n")},
      {"layers/same.toml", std::string("s\n")},
  };
  EXPECT_EQ(diff_stat(base, changes),
            " layers/empty.toml | +0 -0 (added)\n"
            " layers/gone.toml | +0 -2 (deleted)\n"
            " layers/mod.toml | +2 -1\n"
            " layers/new.toml | +1 -0 (added)\n"
            " layers/same.toml | +0 -0\n"
            " 5 file(s) changed\n");
}

TEST(DiffStat, EmptyOverlayIsTheTotalAlone) { EXPECT_EQ(diff_stat({}, {}), " 0 file(s) changed\n"); }

TEST(DiffStat, ReplacementsRepeatedAcrossFiles) {
  const SpecFiles base = {{"a.toml", "k\nx\nk\n"}, {"b.toml", "x  \r\n"}, {"c.toml", "x\n"}, {"d.toml", "x\nm\nx\n"}};
  // a, b and c replace x by y: b with trailing spaces and CRLF, c without
  // a final newline; all three are one replacement.
  const WorkingChanges changes = {
      {"a.toml", std::string("k\ny\nk\n")},
      {"b.toml", std::string("y \r\n")},
      {"c.toml", std::string("y")},
  };
  EXPECT_EQ(diff_stat(base, changes),
            " a.toml | +1 -1\n b.toml | +1 -1\n c.toml | +1 -1\n 3 file(s) changed\n"
            "repeated replacements:\n 3 files:\n   -x\n   +y\n");

  // Twice in one file is no repetition.
  const WorkingChanges one_file = {{"d.toml", std::string("y\nm\ny\n")}};
  EXPECT_EQ(diff_stat(base, one_file), " d.toml | +2 -2\n 1 file(s) changed\n");

  // Several repeated replacements come in key order: by removed lines, then
  // added; a pure insertion (nothing removed) first.
  const SpecFiles base2 = {{"a.toml", "p\nq\n"}, {"b.toml", "p\nq\n"}};
  const WorkingChanges two = {{"a.toml", std::string("new\np\nQ\n")}, {"b.toml", std::string("new\np\nQ\n")}};
  EXPECT_EQ(diff_stat(base2, two),
            " a.toml | +2 -1\n b.toml | +2 -1\n 2 file(s) changed\n"
            "repeated replacements:\n 2 files:\n   +new\n 2 files:\n   -q\n   +Q\n");
}

}  // namespace
}  // namespace qm
