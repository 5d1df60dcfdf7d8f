#include "qm-core/duration.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qm {
namespace {

struct GoodCase {
  std::string input;
  uint64_t seconds;
  uint32_t nanoseconds;
};

TEST(ParseDuration, SumsNumberAndUnitPairs) {
  const std::vector<GoodCase> cases = {
      {"0", 0, 0},
      {" 0 ", 0, 0},
      {"0s", 0, 0},
      {"30s", 30, 0},
      {"1h30m", 5400, 0},
      {"90m", 5400, 0},
      {"1.5h", 5400, 0},
      {"5400s", 5400, 0},
      {"30m1h", 5400, 0},
      {"1h1h", 7200, 0},
      {"1.5d", 129600, 0},
      {"100ms", 0, 100'000'000},
      {"1us", 0, 1000},
      {"1\xc2\xb5s", 0, 1000},
      {"1ns", 0, 1},
      {"1s500ms", 1, 500'000'000},
      {".5s", 0, 500'000'000},
      {"1.s", 1, 0},
      {"007s", 7, 0},
      {"\t2m\n", 120, 0},
      {"36500d", 3'153'600'000, 0},
      {"3153600000s", 3'153'600'000, 0},
      // Exact binary ties: 2^-10 s is 976562.5 ns, 3 * 2^-10 s is 2929687.5 ns.
      {"0.0009765625s", 0, 976'562},
      {"0.0029296875s", 0, 2'929'688},
      {"1.0000000025s", 1, 2},  // just below 2.5 ns as a double
      {"0.9999999999s", 1, 0},  // rounds up into the next second
      {"0." + std::string(400, '0') + "1s", 0, 0},
  };
  for (const auto& c : cases) {
    auto result = parse_duration(c.input);
    ASSERT_TRUE(result.ok()) << c.input << ": " << result.error().display();
    EXPECT_EQ(result->seconds, c.seconds) << c.input;
    EXPECT_EQ(result->nanoseconds, c.nanoseconds) << c.input;
  }
}

struct BadCase {
  std::string input;
  std::string expected;
};

TEST(ParseDuration, RefusesBrokenTexts) {
  const std::vector<BadCase> cases = {
      {"", "empty duration"},
      {" \t", "empty duration"},
      {"00", R"(missing unit in "00")"},
      {"90", R"(missing unit in "90")"},
      {"1h30", R"(missing unit in "1h30")"},
      {"1.", R"(missing unit in "1.")"},
      {"1H", R"(unknown unit "H" in "1H")"},
      {"1sec", R"(unknown unit "sec" in "1sec")"},
      {"1 h", R"(unknown unit " h" in "1 h")"},
      {"1h 30m", R"(unknown unit "h " in "1h 30m")"},
      {"1e3s", R"(unknown unit "e" in "1e3s")"},
      {"1\xce\xbcs", "unknown unit \"\xce\xbcs\" in \"1\xce\xbcs\""},  // Greek mu, not the micro sign
      {"s", R"(invalid duration "s")"},
      {"-1s", R"(invalid duration "-1s")"},
      {"ms5", R"(invalid duration "ms5")"},
      {".s", R"(invalid number in ".s")"},
      {"1.2.3s", R"(invalid number in "1.2.3s")"},
      {"..5s", R"(invalid number in "..5s")"},
      {"36501d", R"(duration "36501d" exceeds 100 years)"},
      {"3153600001s", R"(duration "3153600001s" exceeds 100 years)"},
      {"3153600000.5s", R"(duration "3153600000.5s" exceeds 100 years)"},
      {"36500d1ms", R"(duration "36500d1ms" exceeds 100 years)"},
      {"1\tm", "unknown unit \"\\tm\" in \"1\\tm\""},
  };
  for (const auto& c : cases) {
    auto result = parse_duration(c.input);
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error().display(), c.expected) << c.input;
  }
}

TEST(ParseDuration, AnOverlongNumberExceedsTheBoundInsteadOfReadingAsZero) {
  for (std::string digits : {std::string(400, '9'), std::string(400, '9') + ".5", "1" + std::string(320, '0')}) {
    std::string text = digits + "s";
    auto result = parse_duration(text);
    ASSERT_FALSE(result.ok()) << digits.size();
    EXPECT_EQ(result.error().display(), "duration \"" + text + "\" exceeds 100 years");
  }
}

TEST(Duration, ConvertsToNanoseconds) {
  auto result = parse_duration("1h0.25s");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->as_nanoseconds().count(), 3'600'250'000'000);
  EXPECT_LT(*parse_duration("59s"), *parse_duration("1m"));
}

bool is_duration_message(const std::string& message) {
  if (message == "empty duration") return true;
  for (std::string_view prefix :
       {"missing unit in \"", "invalid duration \"", "invalid number in \"", "unknown unit \"", "duration \""}) {
    if (message.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(DurationMutation, BrokenTextsGiveOneOfTheMessages) {
  const std::vector<std::string> seeds = {"1h30m",      "1.5d",   "100ms",
                                          "1\xc2\xb5s", "36500d", "999999999999999999999999s"};
  const std::string alphabet = "0123456789..dhmsun \xc2\xb5-e";
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    for (int e = 1 + rng() % 4; e > 0; --e) {
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          text.insert(at, std::string(rng() % 400, '9'));
          break;
      }
    }
    auto result = parse_duration(text);
    if (result.ok()) {
      EXPECT_LT(result->nanoseconds, 1'000'000'000u) << text;
      EXPECT_LE(result->seconds, kMaxDurationSeconds) << text;
    } else {
      EXPECT_TRUE(is_duration_message(result.error().display())) << text << ": " << result.error().display();
    }
  }
}

}  // namespace
}  // namespace qm
