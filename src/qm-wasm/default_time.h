// The default time of a run: the instant the module's wall clock shows, as
// the user gave it (RFC 3339) or as now.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "qm-core/date_time.h"
#include "qm-core/result.h"

namespace qm::wasm {

using Instant = DateTime;
using qm::format_rfc3339;

// Parses "2024-05-01T12:00:00.5+02:00" (date, time, optional fraction, Z or
// an offset). A failure is the invalid-request error
// "default_time {text}: {reason}".
Result<Instant> parse_default_time(std::string_view text);

// The instant in UTC, as format_rfc3339 of an Instant writes it.
std::string format_rfc3339(std::chrono::system_clock::time_point instant);

// The current time, whole nanoseconds.
Instant now_instant();

// Nanoseconds from the Unix epoch to the instant, clamped to 0..2^64-1:
// what the module's fixed wall clock reads.
uint64_t fixed_clock_nanos(const Instant& instant);

}  // namespace qm::wasm
