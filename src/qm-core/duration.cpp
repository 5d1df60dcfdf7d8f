#include "qm-core/duration.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "qm-core/text.h"

namespace qm {
namespace {

struct Unit {
  std::string_view text;
  double seconds;
};

constexpr std::array<Unit, 8> kUnits = {{
    {"d", 86400.0},
    {"h", 3600.0},
    {"m", 60.0},
    {"s", 1.0},
    {"ms", 0.001},
    {"us", 0.000001},
    {"\xc2\xb5s", 0.000001},  // micro sign
    {"ns", 0.000000001},
}};

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// A run of digits and dots as a number: at most one dot and at least one
// digit. A number too large for a double reads as infinity (so the total is
// refused as too long), one too small as zero.
std::optional<double> read_number(std::string_view run) {
  size_t dots = 0;
  for (char c : run) dots += c == '.';
  if (dots > 1 || run.size() == dots) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
  if (end != run.data() + run.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of range without an exponent: an overflow unless the digits before
    // the dot are all zeros.
    bool whole_zero = true;
    for (char c : run) {
      if (c == '.') break;
      if (c != '0') whole_zero = false;
    }
    return whole_zero ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// The nanoseconds of a fraction in [0, 1), rounded to the nearest, ties to
// even, computed exactly from the binary value.
uint64_t round_nanoseconds(double fraction) {
  if (fraction == 0) return 0;
  int exponent = 0;
  double mantissa = std::frexp(fraction, &exponent);  // fraction = mantissa * 2^exponent
  auto digits = static_cast<uint64_t>(std::ldexp(mantissa, 53));
  int shift = 53 - exponent;  // fraction = digits / 2^shift
  if (shift > 120) return 0;  // far below half a nanosecond
  unsigned __int128 scaled = static_cast<unsigned __int128>(digits) * 1'000'000'000u;
  unsigned __int128 whole = scaled >> shift;
  unsigned __int128 rest = scaled - (whole << shift);
  unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  return static_cast<uint64_t>(whole);
}

Error fail(std::string message) { return Error::msg(std::move(message)); }

}  // namespace

Result<Duration> parse_duration(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (t == "0") return Duration{};
  if (t.empty()) return fail("empty duration");

  double total = 0;
  size_t pos = 0;
  while (pos < t.size()) {
    size_t number_end = pos;
    while (number_end < t.size() && is_number_char(t[number_end])) ++number_end;
    if (number_end == t.size()) return fail("missing unit in " + quoted(t));
    if (number_end == pos) return fail("invalid duration " + quoted(t));
    auto number = read_number(t.substr(pos, number_end - pos));
    if (!number) return fail("invalid number in " + quoted(t));

    size_t unit_end = number_end;
    while (unit_end < t.size() && !is_number_char(t[unit_end])) ++unit_end;
    std::string_view unit_text = t.substr(number_end, unit_end - number_end);
    const Unit* unit = nullptr;
    for (const auto& candidate : kUnits)
      if (candidate.text == unit_text) unit = &candidate;
    if (unit == nullptr) return fail("unknown unit " + quoted(unit_text) + " in " + quoted(t));

    total += *number * unit->seconds;
    pos = unit_end;
  }
  if (!std::isfinite(total) || total > static_cast<double>(kMaxDurationSeconds))
    return fail("duration " + quoted(t) + " exceeds 100 years");

  double whole = std::floor(total);
  Duration duration{static_cast<uint64_t>(whole), 0};
  uint64_t nanos = round_nanoseconds(total - whole);
  if (nanos == 1'000'000'000) {
    ++duration.seconds;
    nanos = 0;
  }
  duration.nanoseconds = static_cast<uint32_t>(nanos);
  return duration;
}

}  // namespace qm
