// Mutated real modules through the tokenizer and the resolver: whatever the
// bytes, reading ends, stays in bounds, and yields a consistent set.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mib_files.h"
#include "qm-mib/mib_set.h"

namespace qm {
namespace {

// Pieces that steer the reader: openers without closers, separators,
// construct keywords, long numbers and ill-formed or multi-byte UTF-8.
const std::vector<std::string> kPieces = {
    "\"",
    "'",
    "'H",
    "--",
    "-",
    "::=",
    "::",
    "{",
    "}",
    "(",
    ")",
    "..",
    ".",
    ";",
    ",",
    "|",
    "[",
    "]",
    "IMPORTS",
    "DEFINITIONS",
    "OBJECT IDENTIFIER",
    "OBJECT-TYPE",
    "SYNTAX",
    "INDEX",
    "AUGMENTS { x }",
    "SEQUENCE OF",
    "x OBJECT IDENTIFIER ::= { x 1 }",
    "4294967296",
    "99999999999999999999999",
    "\xff",
    "\xc3",
    "\xe2\x80",
    "\xf4\x90\x80\x80",
    "\xc2\xa0",
    "\xe2\x80\xa8",
    "\xd9\xa1",
    "\n",
    "\r",
    "\t",
    "\0",
};

std::string mutate(std::string text, std::mt19937& rng) {
  std::uniform_int_distribution<int> op_dist(0, 5);
  int edits = std::uniform_int_distribution<int>(1, 8)(rng);
  for (int e = 0; e < edits; ++e) {
    size_t at = text.empty() ? 0 : std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
    size_t span = std::uniform_int_distribution<size_t>(1, 64)(rng);
    switch (op_dist(rng)) {
      case 0:  // delete a run
        text.erase(at, span);
        break;
      case 1: {  // insert a steering piece
        const std::string& piece = kPieces[std::uniform_int_distribution<size_t>(0, kPieces.size() - 1)(rng)];
        text.insert(at, piece);
        break;
      }
      case 2:  // random bytes
        for (size_t i = 0; i < span && at + i < text.size(); ++i) {
          text[at + i] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        }
        break;
      case 3:  // duplicate a run elsewhere
        if (!text.empty()) {
          std::string run = text.substr(at, span);
          size_t to = std::uniform_int_distribution<size_t>(0, text.size())(rng);
          text.insert(to, run);
        }
        break;
      case 4:  // cut the text short
        text.resize(at);
        break;
      default:  // swap two bytes
        if (text.size() > 1) {
          size_t other = std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
          std::swap(text[at], text[other]);
        }
        break;
    }
  }
  return text;
}

void expect_consistent(const MibSet& set) {
  for (size_t i = 0; i < set.objects.size(); ++i) {
    const MibObject& o = set.objects[i];
    ASSERT_EQ(o.oid.text().find_first_not_of("0123456789."), std::string::npos) << o.oid.text();
    ASSERT_FALSE(o.name.empty());
    if (i > 0) {
      ASSERT_FALSE(compare_mib_objects(o, set.objects[i - 1]));
    }
  }
}

TEST(MibMutation, MutatedModulesReadWithoutFault) {
  std::vector<MibFile> files = read_mib_dir(net_snmp_mib_dir());
  ASSERT_FALSE(files.empty());
  std::mt19937 rng(20261226);
  constexpr int kRoundsPerFile = 40;
  for (const auto& file : files) {
    for (int round = 0; round < kRoundsPerFile; ++round) {
      std::vector<MibFile> mutated = {{file.label, mutate(file.text, rng)}};
      MibSet set = parse_mib_module(mutated);
      expect_consistent(set);
      if (HasFatalFailure()) {
        ADD_FAILURE() << file.label << " round " << round;
        return;
      }
    }
  }
}

TEST(MibMutation, MutatedSetsResolveTogether) {
  std::vector<MibFile> files = read_mib_dir(net_snmp_mib_dir());
  ASSERT_FALSE(files.empty());
  std::mt19937 rng(7);
  for (int round = 0; round < 8; ++round) {
    std::vector<MibFile> mutated;
    for (const auto& file : files) mutated.push_back({file.label, mutate(file.text, rng)});
    MibSet set = parse_mib_module(mutated);
    expect_consistent(set);
    ASSERT_FALSE(HasFatalFailure()) << "round " << round;
  }
}

}  // namespace
}  // namespace qm
