#include "qm-workcopy/line_diff.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(SplitLines, TerminatorsStayWithTheirLines) {
  struct Case {
    std::string text;
    Lines any;
    Lines lf;
  };
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\nb\n", {"a\n", "b\n"}, {"a\n", "b\n"}},
      {"a\nb", {"a\n", "b"}, {"a\n", "b"}},
      {"\n\n", {"\n", "\n"}, {"\n", "\n"}},
      {"a\r\nb\r\n", {"a\r\n", "b\r\n"}, {"a\r\n", "b\r\n"}},
      {"a\rb\r", {"a\r", "b\r"}, {"a\rb\r"}},
      {"a\r\r\nb", {"a\r", "\r\n", "b"}, {"a\r\r\n", "b"}},
      {"a\n\rb", {"a\n", "\r", "b"}, {"a\n", "\rb"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.any) << c.text;
    EXPECT_EQ(split_lines_lf(c.text), c.lf) << c.text;
  }
}

Lines letters(std::string_view text) {
  Lines lines;
  for (size_t i = 0; i < text.size(); ++i) lines.push_back(text.substr(i, 1));
  return lines;
}

TEST(DiffLines, OperationsOfSmallScripts) {
  using T = DiffTag;
  struct Case {
    std::string_view old_text, new_text;
    std::vector<DiffOp> ops;
  };
  const std::vector<Case> cases = {
      {"", "", {}},
      {"abc", "abc", {{T::Equal, 0, 3, 0, 3}}},
      {"", "ab", {{T::Insert, 0, 0, 0, 2}}},
      {"ab", "", {{T::Delete, 0, 2, 0, 0}}},
      {"abc", "aXc", {{T::Equal, 0, 1, 0, 1}, {T::Replace, 1, 2, 1, 2}, {T::Equal, 2, 3, 2, 3}}},
      {"abc", "ac", {{T::Equal, 0, 1, 0, 1}, {T::Delete, 1, 2, 1, 1}, {T::Equal, 2, 3, 1, 2}}},
      {"ac", "abbc", {{T::Equal, 0, 1, 0, 1}, {T::Insert, 1, 1, 1, 3}, {T::Equal, 1, 2, 3, 4}}},
      {"abcd", "XYcd", {{T::Replace, 0, 2, 0, 2}, {T::Equal, 2, 4, 2, 4}}},
  };
  for (const auto& c : cases) {
    const Lines a = letters(c.old_text), b = letters(c.new_text);
    EXPECT_EQ(diff_lines(a, b), c.ops) << c.old_text << " -> " << c.new_text;
  }
}

// Length of the longest common subsequence, by dynamic programming.
size_t lcs_length(const Lines& a, const Lines& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

// Checks that the operations cover both lists in order, alternate between
// equal runs and change blocks, rebuild the new lines from the old ones,
// and keep as many lines as a longest common subsequence does.
void expect_sound_script(const Lines& a, const Lines& b, const std::vector<DiffOp>& ops, bool check_shortest) {
  size_t i = 0, j = 0, equal = 0;
  Lines rebuilt;
  for (size_t k = 0; k < ops.size(); ++k) {
    const DiffOp& op = ops[k];
    ASSERT_EQ(op.old_start, i);
    ASSERT_EQ(op.new_start, j);
    if (k > 0) {
      ASSERT_NE(op.tag == DiffTag::Equal, ops[k - 1].tag == DiffTag::Equal);
    }
    switch (op.tag) {
      case DiffTag::Equal:
        ASSERT_EQ(op.old_end - op.old_start, op.new_end - op.new_start);
        ASSERT_GT(op.old_end, op.old_start);
        for (size_t x = 0; x < op.old_end - op.old_start; ++x) ASSERT_EQ(a[op.old_start + x], b[op.new_start + x]);
        equal += op.old_end - op.old_start;
        break;
      case DiffTag::Delete:
        ASSERT_GT(op.old_end, op.old_start);
        ASSERT_EQ(op.new_end, op.new_start);
        break;
      case DiffTag::Insert:
        ASSERT_EQ(op.old_end, op.old_start);
        ASSERT_GT(op.new_end, op.new_start);
        break;
      case DiffTag::Replace:
        ASSERT_GT(op.old_end, op.old_start);
        ASSERT_GT(op.new_end, op.new_start);
        break;
    }
    if (op.tag == DiffTag::Equal) {
      rebuilt.insert(rebuilt.end(), a.begin() + op.old_start, a.begin() + op.old_end);
    } else {
      rebuilt.insert(rebuilt.end(), b.begin() + op.new_start, b.begin() + op.new_end);
    }
    i = op.old_end;
    j = op.new_end;
  }
  EXPECT_EQ(i, a.size());
  EXPECT_EQ(j, b.size());
  EXPECT_EQ(rebuilt, b);
  if (check_shortest) {
    EXPECT_EQ(equal, lcs_length(a, b));
  }
}

TEST(DiffLines, RandomScriptsAreSoundAndShortest) {
  std::mt19937 rng(18);
  for (int round = 0; round < 3000; ++round) {
    // A small alphabet makes many lines repeat, the hard case for the search.
    const int alphabet = 1 + static_cast<int>(rng() % 5);
    auto text = [&](size_t length) {
      std::string s;
      for (size_t k = 0; k < length; ++k) s += static_cast<char>('a' + rng() % alphabet);
      return s;
    };
    const std::string old_text = text(rng() % 30);
    std::string new_text = old_text;
    for (int edits = static_cast<int>(rng() % 6); edits > 0; --edits) {
      const size_t at = new_text.empty() ? 0 : rng() % new_text.size();
      if (rng() % 2 && !new_text.empty()) {
        new_text.erase(at, 1 + rng() % 3);
      } else {
        new_text.insert(at, text(1 + rng() % 4));
      }
    }
    const Lines a = letters(old_text), b = letters(new_text);
    SCOPED_TRACE(old_text + " -> " + new_text);
    expect_sound_script(a, b, diff_lines(a, b), true);
  }
}

TEST(DiffLines, LargeTextWithATenthOfItsLinesChanged) {
  std::mt19937 rng(105);
  std::vector<std::string> storage;
  storage.reserve(200000);
  Lines a, b;
  for (int i = 0; i < 100000; ++i) {
    // Some lines repeat throughout, as closing brackets and blank lines do.
    storage.push_back(i % 7 == 0 ? std::string("}\n") : "line " + std::to_string(i) + "\n");
    a.push_back(storage.back());
  }
  for (int i = 0; i < 100000; ++i) {
    switch (rng() % 30) {
      case 0:
        storage.push_back("changed " + std::to_string(i) + "\n");
        b.push_back(storage.back());
        break;
      case 1:
        break;
      case 2:
        b.push_back(a[i]);
        b.push_back("}\n");
        break;
      default:
        b.push_back(a[i]);
    }
  }
  expect_sound_script(a, b, diff_lines(a, b), false);
}

}  // namespace
}  // namespace qm
