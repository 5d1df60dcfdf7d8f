// The default time of a run: the instant the module's wall clock shows, as
// the user gave it (RFC 3339) or as now.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "qm-core/result.h"

namespace qm::wasm {

// An instant with the UTC offset it was written with.
struct Instant {
  int64_t unix_seconds = 0;  // of the instant itself (UTC), may be negative
  uint32_t nanos = 0;        // 0..999,999,999
  int32_t offset_seconds = 0;
};

// Parses "2024-05-01T12:00:00.5+02:00" (date, time, optional fraction, Z or
// an offset). A failure is the invalid-request error
// "default_time {text}: {reason}".
Result<Instant> parse_default_time(std::string_view text);

// The instant in UTC: "2024-05-01T10:00:00.5Z", the fraction only when not
// zero and without trailing zeros.
std::string format_rfc3339(std::chrono::system_clock::time_point instant);
std::string format_rfc3339(const Instant& instant);

// The current time, whole nanoseconds.
Instant now_instant();

// Nanoseconds from the Unix epoch to the instant, clamped to 0..2^64-1:
// what the module's fixed wall clock reads.
uint64_t fixed_clock_nanos(const Instant& instant);

}  // namespace qm::wasm
