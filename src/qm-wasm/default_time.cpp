#include "qm-wasm/default_time.h"

#include <fmt/format.h>

#include "qm-wasm/local_wasm_error.h"

namespace qm::wasm {

Result<Instant> parse_default_time(std::string_view text) {
  auto parsed = parse_rfc3339(text);
  if (!parsed.ok())
    return LocalWasmError::invalid_request(fmt::format("default_time {}: {}", text, parsed.error().display()));
  return parsed;
}

std::string format_rfc3339(std::chrono::system_clock::time_point instant) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(instant.time_since_epoch()).count();
  Instant i;
  i.unix_seconds = ns >= 0 ? ns / 1'000'000'000 : -((-ns + 999'999'999) / 1'000'000'000);
  i.nanos = static_cast<uint32_t>(ns - i.unix_seconds * 1'000'000'000);
  return format_rfc3339(i);
}

Instant now_instant() {
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  Instant i;
  i.unix_seconds = ns / 1'000'000'000;
  i.nanos = static_cast<uint32_t>(ns % 1'000'000'000);
  return i;
}

uint64_t fixed_clock_nanos(const Instant& instant) {
  __int128 ns = static_cast<__int128>(instant.unix_seconds) * 1'000'000'000 + instant.nanos;
  if (ns <= 0) return 0;
  if (ns > static_cast<__int128>(UINT64_MAX)) return UINT64_MAX;
  return static_cast<uint64_t>(ns);
}

}  // namespace qm::wasm
