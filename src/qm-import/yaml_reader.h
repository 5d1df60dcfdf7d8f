// YAML text into the value tree: one document, plain scalars typed by the
// YAML 1.2 core schema (null, booleans, decimal, octal and hexadecimal
// integers, floats), aliases expanded under a budget, nesting bounded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "qm-core/error.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// A fault of a YAML text: the reader's message, with its line and column
// when it has a place.
class YamlError : public ErrorKind {
 public:
  explicit YamlError(std::string message) : message_(std::move(message)) {}
  std::string message() const override { return message_; }

 private:
  std::string message_;
};

struct YamlLimits {
  // Arrays and objects open at once; the root collection counts as one.
  std::size_t max_depth = 127;
  // Values built in all, aliases counted at their expanded size: a text
  // without aliases never needs more values than it has bytes.
  std::size_t extra_values = 200'000;
};

// The one document of the text as a value; null for a text without one
// (empty, only comments). Mapping keys must be scalars and are taken as
// written (a null key as "null"); a key met twice is an error, and so is a second document. Floats
// that are not finite read as null. The error's kind is YamlError.
Result<Json> read_yaml_document(std::string_view text, const YamlLimits& limits = {});

// The value of one plain (unquoted, untagged) scalar under the core schema.
Json resolve_plain_scalar(std::string_view text);

}  // namespace qm
