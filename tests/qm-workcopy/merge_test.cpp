#include "qm-workcopy/merge.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

MergeResult merge(std::string_view base, std::string_view ours, std::string_view theirs) {
  return merge3(base, ours, theirs, "working copy", "r42");
}

TEST(Merge3, Cases) {
  struct Case {
    std::string name, base, ours, theirs, text;
    size_t conflicts;
  };
  const std::vector<Case> cases = {
      {"same on both sides", "a\n", "b\n", "b\n", "b\n", 0},
      {"only ours changed", "a\n", "b\n", "a\n", "b\n", 0},
      {"only theirs changed", "a\n", "a\n", "b\n", "b\n", 0},
      {"changes one unchanged line apart", "1\n2\n3\n4\n5\n", "1\nA\n3\n4\n5\n", "1\n2\n3\nD\n5\n", "1\nA\n3\nD\n5\n",
       0},
      {"touching changes conflict", "1\n2\n3\n4\n", "1\nA\n3\n4\n", "1\n2\nB\n4\n",
       "1\n<<<<<<< working copy\nA\n3\n=======\n2\nB\n>>>>>>> r42\n4\n", 1},
      {"the same change taken once beside another", "1\n2\n3\n4\n5\n", "1\nX\n3\n4\n5\n", "1\nX\n3\n4\nY\n",
       "1\nX\n3\n4\nY\n", 0},
      {"different lines appended at the end", "a\nb\n", "a\nb\nours\n", "a\nb\ntheirs\n",
       "a\nb\n<<<<<<< working copy\nours\n=======\ntheirs\n>>>>>>> r42\n", 1},
      {"same line changed differently", "a\nb\nc\n", "a\nB\nc\n", "a\nβ\nc\n",
       "a\n<<<<<<< working copy\nB\n=======\nβ\n>>>>>>> r42\nc\n", 1},
      {"a deleted block and an edit elsewhere", "1\n2\n3\n4\n5\n6\n7\n", "1\n5\n6\n7\n", "1\n2\n3\n4\n5\n6\nSEVEN\n",
       "1\n5\n6\nSEVEN\n", 0},
      {"no final newline anywhere", "a\nb\nc", "A\nb\nc", "a\nb\nC", "A\nb\nC", 0},
      {"a final newline on one side is kept", "a\nb\n", "a\nb\nc", "z\na\nb\n", "z\na\nb\nc\n", 0},
      {"ours side without a final newline", "a\nb", "a\nX", "a\nY",
       "a\n<<<<<<< working copy\nX\n=======\nY\n>>>>>>> r42\n", 1},
      {"both insert at the same place", "a\nb\n", "a\n1\nb\n", "a\n2\nb\n",
       "a\n<<<<<<< working copy\n1\n=======\n2\n>>>>>>> r42\nb\n", 1},
      {"an insertion right after a changed line", "a\nb\nc\n", "a\nB\nc\n", "a\nb\nnew\nc\n",
       "a\n<<<<<<< working copy\nB\n=======\nb\nnew\n>>>>>>> r42\nc\n", 1},
      {"ours deletes what theirs changed", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n",
       "a\n<<<<<<< working copy\n=======\nB\n>>>>>>> r42\nc\n", 1},
      {"a carriage return stays in its line", "a\r\nb\r\nc\r\n", "A\r\nb\r\nc\r\n", "a\r\nb\r\nC\r\n",
       "A\r\nb\r\nC\r\n", 0},
      {"a file added on both sides", "", "x\n", "y\n", "<<<<<<< working copy\nx\n=======\ny\n>>>>>>> r42\n", 1},
  };
  for (const auto& c : cases) {
    const MergeResult result = merge(c.base, c.ours, c.theirs);
    EXPECT_EQ(result.text, c.text) << c.name;
    EXPECT_EQ(result.conflicts, c.conflicts) << c.name;
  }
}

TEST(Merge3, HunksAndTheirApplication) {
  const Lines base = split_lines_lf("a\nb\nc\nd\n");
  const Lines side = split_lines_lf("a\nB\nc\nd\ne\n");
  const std::vector<MergeHunk> hunks = merge3_hunks(base, side);
  ASSERT_EQ(hunks.size(), 2u);
  EXPECT_EQ(hunks[0], (MergeHunk{1, 2, {"B\n"}}));
  EXPECT_EQ(hunks[1], (MergeHunk{4, 4, {"e\n"}}));
  EXPECT_EQ(merge3_apply(base, 0, 4, hunks), side);
  EXPECT_EQ(merge3_apply(base, 1, 3, std::span(hunks).first(1)), (Lines{"B\n", "c\n"}));
  EXPECT_EQ(merge3_hunks(base, base), std::vector<MergeHunk>{});
}

// Unique lines, so that where a change lands is never in doubt.
std::vector<std::string> unique_lines(std::mt19937& rng, int count, const std::string& tag) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(tag + std::to_string(i) + "-" + std::to_string(rng() % 1000) + "\n");
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l;
  return s;
}

// One random edit (delete, insert or replace a few lines) inside [from, to).
void edit_between(std::mt19937& rng, std::vector<std::string>& lines, size_t from, size_t to, const std::string& tag) {
  const size_t at = from + rng() % (to - from);
  const size_t removed = std::min<size_t>(rng() % 3, to - at);
  std::vector<std::string> added = unique_lines(rng, static_cast<int>(rng() % 3) + (removed == 0 ? 1 : 0), tag);
  lines.erase(lines.begin() + static_cast<ptrdiff_t>(at), lines.begin() + static_cast<ptrdiff_t>(at + removed));
  lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), added.begin(), added.end());
}

TEST(Merge3, ChangesOfOneSideComeOutUnchanged) {
  std::mt19937 rng(8104);
  for (int round = 0; round < 500; ++round) {
    const int count = 4 + static_cast<int>(rng() % 40);
    const std::vector<std::string> base = unique_lines(rng, count, "base");
    // Ours edits the first part and theirs the last, with at least one
    // untouched line between them.
    const size_t split = 1 + rng() % (count - 2);
    std::vector<std::string> ours = base, theirs = base, both = base;
    edit_between(rng, theirs, split + 1, base.size(), "theirs");
    std::mt19937 ours_rng(rng());
    std::mt19937 replay = ours_rng;
    edit_between(ours_rng, ours, 0, split, "ours");
    both = theirs;
    edit_between(replay, both, 0, split, "ours");

    SCOPED_TRACE(joined(base) + "--\n" + joined(ours) + "--\n" + joined(theirs));
    const MergeResult merged = merge(joined(base), joined(ours), joined(theirs));
    EXPECT_EQ(merged.conflicts, 0u);
    EXPECT_EQ(merged.text, joined(both));
    // Either side alone is taken whole.
    EXPECT_EQ(merge(joined(base), joined(ours), joined(base)).text, joined(ours));
    EXPECT_EQ(merge(joined(base), joined(base), joined(theirs)).text, joined(theirs));
  }
}

bool byte_equal(std::string_view, std::string_view working, std::string_view base) { return working == base; }

TEST(RebaseWorkingCopy, EveryRowOfTheDecision) {
  const std::string B = "a\nb\nc\n";
  struct Case {
    std::string name;
    std::optional<std::string> b, w, i;
    std::optional<std::optional<std::string>> entry;  // none: no entry; inner none: removal
    bool conflict;
  };
  const std::vector<Case> cases = {
      {"unchanged, incoming changed: take it", B, B, "a\nB\nc\n", std::optional<std::string>("a\nB\nc\n"), false},
      {"unchanged, incoming unchanged: nothing to write", B, B, B, std::nullopt, false},
      {"unchanged, incoming deleted: remove", B, B, std::nullopt, std::optional<std::string>(), false},
      {"edited, incoming as base: the edit stays", B, "a\nX\nc\n", B, std::nullopt, false},
      {"edited, incoming the same edit", B, "a\nX\nc\n", "a\nX\nc\n", std::nullopt, false},
      {"edited, incoming edited elsewhere: merged", B, "A\nb\nc\n", "a\nb\nC\n",
       std::optional<std::string>("A\nb\nC\n"), false},
      {"edited, incoming edited the same line: conflict", B, "a\nX\nc\n", "a\nY\nc\n",
       std::optional<std::string>("a\n<<<<<<< working copy\nX\n=======\nY\n>>>>>>> r7\nc\n"), true},
      {"edited, incoming deleted: conflict", B, "a\nX", std::nullopt,
       std::optional<std::string>("<<<<<<< working copy\na\nX\n=======\n# (deleted)\n>>>>>>> r7\n"), true},
      {"deleted, incoming as base: stays deleted", B, std::nullopt, B, std::nullopt, false},
      {"deleted, incoming changed: re-created with a conflict", B, std::nullopt, "a\nB\nc\n",
       std::optional<std::string>("<<<<<<< working copy\n# (deleted)\n=======\na\nB\nc\n>>>>>>> r7\n"), true},
      {"deleted on both sides", B, std::nullopt, std::nullopt, std::nullopt, false},
      {"new in incoming", std::nullopt, std::nullopt, "n\n", std::optional<std::string>("n\n"), false},
      {"new in the working copy", std::nullopt, "n\n", std::nullopt, std::nullopt, false},
      {"added on both sides alike", std::nullopt, "n\n", "n\n", std::nullopt, false},
      {"added on both sides differently", std::nullopt, "x\ny\n", "z\n",
       std::optional<std::string>("<<<<<<< working copy\nx\ny\n=======\nz\n>>>>>>> r7\n"), true},
      {"added empty here and not there", std::nullopt, "", "z\n", std::optional<std::string>("z\n"), false},
      {"deleted empty file, incoming changed", "", std::nullopt, "z",
       std::optional<std::string>("<<<<<<< working copy\n# (deleted)\n=======\nz\n>>>>>>> r7\n"), true},
      {"edited to empty, incoming deleted", B, "", std::nullopt,
       std::optional<std::string>("<<<<<<< working copy\n\n=======\n# (deleted)\n>>>>>>> r7\n"), true},
  };
  for (const auto& c : cases) {
    SpecFiles base, working, incoming;
    if (c.b) base["layers/f.toml"] = *c.b;
    if (c.w) working["layers/f.toml"] = *c.w;
    if (c.i) incoming["layers/f.toml"] = *c.i;
    const RebaseResult result = rebase_working_copy(base, working, incoming, 7, byte_equal);
    if (c.entry) {
      ASSERT_EQ(result.changes.size(), 1u) << c.name;
      EXPECT_EQ(result.changes.begin()->second, *c.entry) << c.name;
    } else {
      EXPECT_TRUE(result.changes.empty()) << c.name;
    }
    EXPECT_EQ(result.conflicts, c.conflict ? std::vector<std::string>{"layers/f.toml"} : std::vector<std::string>{})
        << c.name;
  }
}

TEST(RebaseWorkingCopy, CosmeticEditCountsAsUnchanged) {
  // The comparison stands in for the canonical form: spacing does not count.
  auto ignoring_spaces = [](std::string_view, std::string_view working, std::string_view base) {
    auto squeeze = [](std::string_view s) {
      std::string out;
      for (char c : s) {
        if (c != ' ') out += c;
      }
      return out;
    };
    return squeeze(working) == squeeze(base);
  };
  const SpecFiles base = {{"layers/a.toml", "k = 1\n"}, {"layers/b.toml", "k = 1\n"}};
  const SpecFiles working = {{"layers/a.toml", "k=1\n"}, {"layers/b.toml", "k=1\n"}};
  const SpecFiles incoming = {{"layers/a.toml", "k = 1\n"}, {"layers/b.toml", "k = 2\n"}};
  const RebaseResult result = rebase_working_copy(base, working, incoming, 3, ignoring_spaces);
  // The cosmetic edit is dropped: a gets the base's bytes back, b the incoming content.
  EXPECT_EQ(result.changes, (WorkingChanges{{"layers/a.toml", "k = 1\n"}, {"layers/b.toml", "k = 2\n"}}));
  EXPECT_TRUE(result.conflicts.empty());
}

TEST(RebaseWorkingCopy, ConflictsInPathOrderOnce) {
  const SpecFiles base = {{"b.toml", "1\n"}, {"a.toml", "1\n"}, {"c.toml", "1\n"}};
  const SpecFiles working = {{"b.toml", "2\n"}, {"a.toml", "2\n"}, {"c.toml", "1\n"}};
  const SpecFiles incoming = {{"b.toml", "3\n"}, {"c.toml", "3\n"}, {"d.toml", "new\n"}};
  const RebaseResult result = rebase_working_copy(base, working, incoming, 9, byte_equal);
  EXPECT_EQ(result.conflicts, (std::vector<std::string>{"a.toml", "b.toml"}));
  EXPECT_EQ(result.changes, (WorkingChanges{{"a.toml", "<<<<<<< working copy\n2\n=======\n# (deleted)\n>>>>>>> r9\n"},
                                            {"b.toml", "<<<<<<< working copy\n2\n=======\n3\n>>>>>>> r9\n"},
                                            {"c.toml", "3\n"},
                                            {"d.toml", "new\n"}}));
}

}  // namespace
}  // namespace qm
