#include "qm-core/date_time.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(DateTime, TheCalendarDecidesWhichDaysExist) {
  struct Case {
    std::string text;
    int64_t seconds;
    int32_t offset;
  };
  const std::vector<Case> accepted = {
      {"2024-02-29T00:00:00Z", 1709164800, 0},           // divisible by 4
      {"2000-02-29T00:00:00Z", 951782400, 0},            // divisible by 400
      {"2023-01-31T00:00:00Z", 1675123200, 0},           // long month
      {"2023-04-30T00:00:00Z", 1682812800, 0},           // short month, last day
      {"2023-12-31T23:59:60Z", 1704067200, 0},           // a leap second
      {"9999-12-31T23:59:59Z", 253402300799, 0},         // the last instant written with four digits
      {"2024-05-01T23:59:00+23:59", 1714521600, 86340},  // the widest offsets
      {"2024-05-01T00:00:00-23:59", 1714607940, -86340},
      {"2024-05-01T12:00:00-00:00", 1714564800, 0},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    EXPECT_EQ(parsed->unix_seconds, c.seconds);
    EXPECT_EQ(parsed->offset_seconds, c.offset);
  }

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"2024-02-31T00:00:00Z", "input is out of range"},  // February never has 31 days
      {"2024-02-30T00:00:00Z", "input is out of range"},
      {"2023-02-29T00:00:00Z", "input is out of range"},  // not a leap year
      {"1900-02-29T00:00:00Z", "input is out of range"},  // divisible by 100, not by 400
      {"2024-04-31T00:00:00Z", "input is out of range"},
      {"2024-13-01T00:00:00Z", "input is out of range"},
      {"2024-00-10T00:00:00Z", "input is out of range"},
      {"2024-05-00T00:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T12:60:00Z", "input is out of range"},
      {"2024-05-01T12:00:61Z", "input is out of range"},
      {"2024-05-01T12:00:00+24:00", "input is out of range"},
      {"2024-05-01T12:00:00+05:60", "input is out of range"},
      {"2024-05-01T12:00:00+0500", "input contains invalid characters"},
      {"2024-05-01T12:00:00+05", "premature end of input"},
      {"2024-5-01T12:00:00Z", "input contains invalid characters"},
      {"20240501T120000Z", "input contains invalid characters"},
      {"2024-05-01T12:00:00", "premature end of input"},
      {"2024-05-01T12:00:00Z ", "trailing input"},
      {"", "premature end of input"},
  };
  for (const auto& [text, reason] : refused) {
    SCOPED_TRACE(text);
    auto parsed = parse_rfc3339(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().display(), reason);
  }
}

}  // namespace
}  // namespace qm
