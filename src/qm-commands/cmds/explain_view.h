// The provenance text of `explain`: per configuration key path the resulting
// value, then each source that set it, the winner first. Values are shown as
// inline TOML, the form they have in spec documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// One source of a value. Members of another type count as missing.
struct ExplainSource {
  std::optional<int64_t> precedence;  // an integer within the signed 64-bit range
  std::string file;
  std::optional<std::string> via_file;   // an empty text counts as present
  std::optional<std::string> directive;  // "set" and "absent" are not shown
  std::optional<Json> value;             // absent when missing or null

  bool operator==(const ExplainSource&) const = default;
};

// One entry of an explain answer.
struct ExplainRow {
  std::string path;                    // empty when not a string
  std::vector<ExplainSource> sources;  // the winner, then the overridden ones
  std::optional<Json> value;           // absent when missing or null: "(removed)"

  bool operator==(const ExplainRow&) const = default;
};

// Never fails: a source that is not an object has every field empty or absent.
ExplainSource read_explain_source(const Json& source);
// The rows of the answer's `entries` (none when it is not an array), in order.
std::vector<ExplainRow> read_explain_rows(const Json& answer);
// The value line of each row and one line per source; empty for no rows.
std::string format_explain_rows(const std::vector<ExplainRow>& rows);

// The answer as JSON in JSON mode, else its provenance text.
Status print_explain(CommandContext& ctx, const Json& answer);

}  // namespace qm
