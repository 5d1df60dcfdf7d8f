#include "qm-core/date_time.h"

#include <fmt/format.h>

namespace qm {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // Exactly n digits; -1 when they are not there.
  int digits(int n) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
      if (at_end() || text_[pos_] < '0' || text_[pos_] > '9') return -1;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  bool literal(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool literal_any(std::string_view set) {
    if (at_end() || set.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }
  size_t pos() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Scanner s(text);
  // Missing characters read as the premature end; wrong ones as invalid.
  auto fault = [&]() {
    return Error::msg(s.at_end() ? "premature end of input" : "input contains invalid characters");
  };
  int year = s.digits(4);
  if (year < 0 || !s.literal('-')) return fault();
  int month = s.digits(2);
  if (month < 0 || !s.literal('-')) return fault();
  int day = s.digits(2);
  if (day < 0) return fault();
  if (!s.literal_any("Tt ")) return fault();
  int hour = s.digits(2);
  if (hour < 0 || !s.literal(':')) return fault();
  int minute = s.digits(2);
  if (minute < 0 || !s.literal(':')) return fault();
  int second = s.digits(2);
  if (second < 0) return fault();
  uint32_t nanos = 0;
  if (s.literal('.')) {
    int count = 0;
    while (!s.at_end() && s.peek() >= '0' && s.peek() <= '9') {
      int d = s.digits(1);
      if (count < 9) nanos = nanos * 10 + static_cast<uint32_t>(d);
      ++count;
    }
    if (count == 0) return fault();
    for (int i = count; i < 9; ++i) nanos *= 10;
  }
  int32_t offset = 0;
  if (!s.literal_any("Zz")) {
    int sign = s.literal('+') ? 1 : (s.literal('-') ? -1 : 0);
    if (sign == 0) return fault();
    int oh = s.digits(2);
    if (oh < 0 || !s.literal(':')) return fault();
    int om = s.digits(2);
    if (om < 0) return fault();
    if (oh > 23 || om > 59) return Error::msg("input is out of range");
    offset = sign * (oh * 3600 + om * 60);
  }
  if (!s.at_end()) return Error::msg("trailing input");
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return Error::msg("input is out of range");
  DateTime instant;
  int64_t local = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  instant.unix_seconds = local - offset;
  instant.nanos = nanos;
  instant.offset_seconds = offset;
  return instant;
}

std::string format_rfc3339(const DateTime& instant) {
  int64_t days = instant.unix_seconds >= 0 ? instant.unix_seconds / 86400 : -((-instant.unix_seconds + 86399) / 86400);
  int64_t secs = instant.unix_seconds - days * 86400;
  Civil c = civil_from_days(days);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, secs / 3600,
                                secs / 60 % 60, secs % 60);
  if (instant.nanos != 0) {
    std::string fraction = fmt::format("{:09}", instant.nanos);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out + "Z";
}

}  // namespace qm
