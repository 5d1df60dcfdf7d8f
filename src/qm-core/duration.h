// Time spans written in spec documents: "30s", "1h30m", "1.5d", "100ms".
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string_view>

#include "qm-core/result.h"

namespace qm {

struct Duration {
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;  // below 1 000 000 000

  std::chrono::nanoseconds as_nanoseconds() const {
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  }
  auto operator<=>(const Duration&) const = default;
};

// The longest span accepted: 100 years of 365 days.
inline constexpr uint64_t kMaxDurationSeconds = 3'153'600'000;

// Pairs of a decimal number and a unit (d h m s ms us µs ns), in any order
// and repeated, summed; "0" alone is zero. Fails with one message ("empty
// duration", "missing unit in \"90\"", "duration \"36501d\" exceeds 100
// years", ...); callers put their context in front.
Result<Duration> parse_duration(std::string_view text);

}  // namespace qm
