#include <limits>

#include "qm-argparse/arg.h"

namespace qm {

// ---------------------------------------------------------------------------
// Value checks

namespace {

struct DigitsResult {
  enum { Ok, Empty, Invalid, Overflow } status;
  uint64_t value;
};

// One or more ASCII digits and nothing else, as an unsigned magnitude.
DigitsResult parse_digits(std::string_view digits, uint64_t limit) {
  if (digits.empty()) return {DigitsResult::Invalid, 0};
  uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return {DigitsResult::Invalid, 0};
    auto d = static_cast<uint64_t>(c - '0');
    if (!overflow && (value > (limit - d) / 10)) overflow = true;
    if (!overflow) value = value * 10 + d;
  }
  if (overflow) return {DigitsResult::Overflow, 0};
  return {DigitsResult::Ok, value};
}

constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

}  // namespace

Result<int64_t> parse_i64_value(std::string_view text) {
  if (text.empty()) return Error::msg(std::string(kEmptyInteger));
  bool negative = text[0] == '-';
  std::string_view digits = (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  DigitsResult r = parse_digits(digits, limit);
  switch (r.status) {
    case DigitsResult::Ok:
      if (negative)
        return r.value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(r.value);
      return static_cast<int64_t>(r.value);
    case DigitsResult::Overflow:
      return Error::msg(std::string(negative ? kTooSmall : kTooLarge));
    default:
      return Error::msg(std::string(kInvalidDigit));
  }
}

Result<uint64_t> parse_u64_value(std::string_view text) {
  if (text.empty()) return Error::msg(std::string(kEmptyInteger));
  std::string_view digits = text[0] == '+' ? text.substr(1) : text;
  DigitsResult r = parse_digits(digits, std::numeric_limits<uint64_t>::max());
  switch (r.status) {
    case DigitsResult::Ok:
      return r.value;
    case DigitsResult::Overflow:
      return Error::msg(std::string(kTooLarge));
    default:
      return Error::msg(std::string(kInvalidDigit));
  }
}

}  // namespace qm
