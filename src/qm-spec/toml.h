// The project's one TOML reader: the text of a document in, its value tree
// out, under fixed limits on the tree's shape. Nothing else includes the
// TOML library, so it is configured (header-only, no exceptions) in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm-core/error.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// A fault of a TOML text: the reader's message (without position text) and,
// for a syntax fault the reader placed, its line counted from 1. Limit
// faults carry no line.
class TomlError : public ErrorKind {
 public:
  explicit TomlError(std::string message, std::optional<std::uint32_t> line = std::nullopt)
      : message_(std::move(message)), line_(line) {}
  std::string message() const override { return message_; }
  const std::optional<std::uint32_t>& line() const { return line_; }

 private:
  std::string message_;
  std::optional<std::uint32_t> line_;
};

// Each limit value itself is allowed; only exceeding it fails.
struct TomlLimits {
  std::size_t max_depth = 32;             // "nesting deeper than {}"; the root table is depth 0
  std::size_t max_string_bytes = 262144;  // "string of {} bytes, the limit is {}"
  std::size_t max_keys = 10000;           // "more than {} keys", over all tables
  // For files whose unknown keys are ignored whatever they hold: dates and
  // times read as null, nan and inf as floats, instead of failing.
  bool keep_unrepresentable = false;
  // For agent configurations taken over as they are: date-times become
  // {"$__toml_private_datetime": text} (text in TOML notation), and nan and
  // inf become null when `nonfinite_as_null`, else stay floats.
  bool datetime_markers = false;
  bool nonfinite_as_null = false;
};

// The key of the one-entry object that stands for a TOML date-time.
inline constexpr std::string_view kTomlDatetimeKey = "$__toml_private_datetime";

// Reads a TOML document into an object of the value tree: non-negative
// integers as unsigned, negative ones as signed, floats stay floats, keys in
// byte order. Date-times, nan and inf have no value form and are refused.
// Tables are walked depth-first in key order; the first fault wins. The
// error's kind is TomlError. Over-deep key paths are refused before the
// library sees the text (it recurses once per key segment).
Result<Json> read_toml(std::string_view text, const TomlLimits& limits);

// read_toml for small settings files: nesting up to 128 levels, strings and
// key counts unlimited, unrepresentable values kept. On failure,
// `find<TomlError>()` gives the message and the line.
Result<Json> parse_toml_document(std::string_view text);

// read_toml for agent configurations (Telegraf, Vector): nesting up to 128
// levels, strings and key counts unlimited, date-times as marker objects.
Result<Json> read_toml_config(std::string_view text, bool nonfinite_as_null);

// Whether the text is one TOML date-time value (offset or local date-time,
// local date, local time) and nothing else, so it can stand unquoted.
bool is_toml_datetime_text(std::string_view text);

}  // namespace qm
