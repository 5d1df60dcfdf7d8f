// RFC 3339 date-times ("2024-05-01T12:00:00.5+02:00"): the one reader every
// command that takes or checks a date-time uses, with the calendar checked
// (month lengths, leap years) and offsets within a day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qm-core/result.h"

namespace qm {

// An instant with the UTC offset it was written with.
struct DateTime {
  int64_t unix_seconds = 0;  // of the instant itself (UTC), may be negative
  uint32_t nanos = 0;        // 0..999,999,999
  int32_t offset_seconds = 0;
};

// Date, 'T' (or 't' or a blank), time with an optional fraction, then 'Z'
// (or 'z') or an offset +HH:MM / -HH:MM. Second 60 (a leap second) is
// accepted; a fraction longer than nine digits is cut to nanoseconds.
// Failures: "premature end of input", "input contains invalid characters",
// "input is out of range" and "trailing input".
Result<DateTime> parse_rfc3339(std::string_view text);

// The instant in UTC: "2024-05-01T10:00:00.5Z", the fraction only when not
// zero and without trailing zeros.
std::string format_rfc3339(const DateTime& instant);

}  // namespace qm
