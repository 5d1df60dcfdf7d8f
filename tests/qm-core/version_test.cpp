#include "qm-core/version.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

struct Before {
  const char* lower;
  const char* higher;
};

// Each pair: lower sorts strictly before higher, never the other way round.
TEST(CompareVersions, OrdersPairs) {
  const Before cases[] = {
      {"1.9.0", "1.10.0"},               // numeric, not text order
      {"1.0.0-rc.1", "1.0.0"},           // pre-release before release
      {"1.0.0-alpha", "1.0.0-alpha.1"},  // fewer identifiers first
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-2", "1.0.0-10"},       // numeric identifiers by value
      {"1.0.0-rc.1", "1.0.0-rc.x"},  // numeric before alphanumeric
      {"1.0.0-rc.1", "1.0.0-rc.1-x"},
      {"1.0.0", "1.0.0+b"},      // build metadata takes part
      {"1.0.0+9", "1.0.0+010"},  // value, leading zeros ignored
      {"1.0.0+1", "1.0.0+01"},   // equal value: fewer characters first
      {"1.0.0+0", "1.0.0+00"},
      {"1.0.0+5", "1.0.0+a"},  // all-digit before any other
      {"1.0.0+a", "1.0.0+a.1"},
      {"1.0.0+a", "1.0.0+b"},
      {"1.0.0-rc.1+z", "1.0.0+a"},  // pre-release decides before build
      {"0.0.0", "0.0.1"},
      {"2.0.0", "10.0.0"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
      {"1.0.0-99999999999999999999998", "1.0.0-99999999999999999999999"},
      // A text that is no version falls back to byte order against anything.
      {"1.10.0", "v1.2.0"},
      {"1.10.0", "1.2"},
      {"01.2.3", "1.0.0"},
      {" 1.2.3", "0.0.0"},
      {"1.2.3", "1.2.3 "},
      {"10.0.0", "15"},
      {"15", "2.0.0"},
      {"18446744073709551616.0.0", "2.0.0"},  // overflows 64 bits: text order
      {"1.0.0-01", "1.0.0-1"},                // leading zero: no version
      {"", "0"},
      {"a", "\xc3\xa9"},  // bytes compare unsigned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    EXPECT_TRUE(compare_versions(c.lower, c.higher));
    EXPECT_FALSE(compare_versions(c.higher, c.lower));
  }
}

TEST(CompareVersions, EqualTextsAreNeitherBefore) {
  for (const char* text : {"1.0.0", "1.0.0-rc.1+b.01", "v1", "", "1.2"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(compare_versions(text, text));
  }
}

// Against 10.0.0, a text with major 9 sorts before it as a version but after
// it by bytes ('9' > '1'): that tells which texts parse.
TEST(CompareVersions, OnlyStrictVersionsParse) {
  const char* versions[] = {"9.2.3",          "9.2.3-0", "9.2.3-a-b.1", "9.2.3+00.a-b", "9.2.3-rc.1+build.5",
                            "9.0.0-x.7.z.92", "9.2.3--"};
  for (const char* text : versions) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(compare_versions(text, "10.0.0"));
    EXPECT_FALSE(compare_versions("10.0.0", text));
  }
  const char* not_versions[] = {"9.2",      "9.2.3.4", "v9.2.3",     "9.02.3",        "9.2.03",    "9.2.3 ",
                                "9.2.3-",   "9.2.3+",  "9.2.3-a..b", "9.2.3+a..b",    "9.2.3-a_b", "9.2.3+a+b",
                                "9.2.3-00", "9.2.x",   "9..3",       "9.2.3-\xc3\xa9"};
  for (const char* text : not_versions) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(compare_versions(text, "10.0.0"));
    EXPECT_TRUE(compare_versions("10.0.0", text));
  }
  // Leading zero or blank: lower by bytes, higher as a version.
  EXPECT_TRUE(compare_versions("09.2.3", "1.0.0"));
  EXPECT_TRUE(compare_versions(" 9.2.3", "0.0.0"));
}

bool is_sorted_by_pairs(const std::vector<std::string>& v) {
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    if (compare_versions(v[i + 1], v[i])) return false;
  }
  return true;
}

TEST(SortVersions, ConsistentListGetsComparatorOrder) {
  std::vector<std::string> v = {"latest", "1.10.0", "1.0.0+b", "1.9.0", "1.0.0", "1.0.0-rc.1", "0.x"};
  sort_versions(v);
  EXPECT_EQ(v, (std::vector<std::string>{"0.x", "1.0.0-rc.1", "1.0.0", "1.0.0+b", "1.9.0", "1.10.0", "latest"}));
  EXPECT_EQ(max_version({"1.9.0", "1.10.0", "1.2.0"}), "1.10.0");
  EXPECT_EQ(max_version({"1.10.0", "v1.2.0"}), "v1.2.0");
  EXPECT_EQ(max_version({}), std::nullopt);
}

TEST(SortVersions, CycleGivesOneOrderWhateverTheInputOrder) {
  // 2.0.0 < 10.0.0 (versions), 10.0.0 < 15 and 15 < 2.0.0 (bytes).
  std::vector<std::string> texts = {"2.0.0", "10.0.0", "15"};
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> first;
  do {
    std::vector<std::string> v = texts;
    sort_versions(v);
    if (first.empty()) first = v;
    EXPECT_EQ(v, first);
    EXPECT_EQ(max_version(texts), v.back());
  } while (std::next_permutation(texts.begin(), texts.end()));
  // Versions keep version order among themselves; 15 goes in front of the
  // first version it is below by bytes.
  EXPECT_EQ(first, (std::vector<std::string>{"15", "2.0.0", "10.0.0"}));
}

TEST(SortVersions, LargeMixedListStaysWellDefined) {
  std::mt19937 rng(12345);
  std::vector<std::string> v;
  std::set<std::string> is_version;
  const char* junk[] = {"latest", "v", "", "rc", "x.y.z", " ", "01", "1.2", "\xff", "-"};
  for (int i = 0; i < 2000; ++i) {
    switch (rng() % 4) {
      case 0:
        v.push_back(std::to_string(rng() % 20) + "." + std::to_string(rng() % 20) + "." + std::to_string(rng() % 20));
        is_version.insert(v.back());
        break;
      case 1:
        v.push_back(std::to_string(rng() % 20) + ".0.0-" + (rng() % 2 ? "rc." : "") + std::to_string(rng() % 12) +
                    (rng() % 3 ? "" : "+b" + std::to_string(rng() % 3)));
        is_version.insert(v.back());
        break;
      case 2:
        v.push_back(std::to_string(rng() % 30));
        break;
      default:
        v.push_back(std::string(junk[rng() % 10]) + std::to_string(rng() % 5));
        break;
    }
  }
  std::vector<std::string> sorted = v;
  sort_versions(sorted);

  std::vector<std::string> a = v;
  std::vector<std::string> b = sorted;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b) << "not a permutation of the input";

  // Same result from any input order.
  std::vector<std::string> shuffled = v;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  sort_versions(shuffled);
  EXPECT_EQ(shuffled, sorted);

  // Among the versions alone and among the other texts alone the comparator
  // is a total order; each keeps it inside the merged list.
  std::vector<std::string> versions_only;
  std::vector<std::string> others_only;
  for (const auto& t : sorted) (is_version.count(t) ? versions_only : others_only).push_back(t);
  EXPECT_FALSE(versions_only.empty());
  EXPECT_FALSE(others_only.empty());
  EXPECT_TRUE(is_sorted_by_pairs(versions_only));
  EXPECT_TRUE(is_sorted_by_pairs(others_only));
  EXPECT_EQ(max_version(v), sorted.back());
}

}  // namespace
}  // namespace qm
