// Label selectors: the string form typed after --selector ("stage in
// (prod),!decommissioned") and the table form of spec documents and API
// requests (matchLabels, matchExpressions). The client parses, checks and
// sends selectors; matching hosts against them is the service's job.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

struct GlobRange {
  char32_t low;
  char32_t high;
  bool operator==(const GlobRange&) const = default;
};

struct GlobToken {
  enum class Kind { Literal, AnyChar, AnyString, Class };
  Kind kind = Kind::Literal;
  char32_t literal = 0;           // Literal only
  std::vector<GlobRange> ranges;  // Class only, inclusive
  bool negated = false;           // Class only
  bool operator==(const GlobToken&) const = default;
};

// A checked glob: the text as written (what is sent) and its tokens.
struct GlobPattern {
  std::string text;
  std::vector<GlobToken> tokens;
  bool operator==(const GlobPattern&) const = default;
};

// In declaration order; the name of each is its text in the table form.
enum class SelectorOperatorKind { In, NotIn, Exists, DoesNotExist, Glob, NotGlob, Gt, Lt };

std::string_view operator_name(SelectorOperatorKind kind);

struct SelectorOperator {
  SelectorOperatorKind kind = SelectorOperatorKind::Exists;
  // In, NotIn: at least one text; Gt, Lt: exactly one integer text; kept as
  // given ("007" stays "007").
  std::vector<std::string> values;
  // Glob, NotGlob: at least one pattern.
  std::vector<GlobPattern> patterns;

  // The texts the table form shows: the values, or the pattern texts.
  std::vector<std::string> value_texts() const;
  bool operator==(const SelectorOperator&) const = default;
};

struct SelectorExpression {
  SelectorOperator op;
  std::string key;
  bool operator==(const SelectorExpression&) const = default;
};

// An empty selector selects every host.
struct Selector {
  std::vector<SelectorExpression> match_expressions;
  std::map<std::string, std::string> match_labels;

  bool empty() const { return match_expressions.empty() && match_labels.empty(); }
  bool operator==(const Selector&) const = default;
};

// The string form. Fails with one message ("unbalanced (", "empty term",
// "invalid label key \"Env\"", ...); callers put their context in front.
Result<Selector> parse_selector(std::string_view text);

// The table form, as read from a spec document or JSON.
Result<Selector> selector_from_value(const Json& value);

// The table form: matchLabels and matchExpressions only when not empty.
Json selector_to_value(const Selector& selector);

// One expression from an operator name ("In", "Gt", ...) and value texts,
// checked as both forms require.
Result<SelectorExpression> build_selector_expression(std::string key, std::string_view name,
                                                     std::vector<std::string> values);

// 1 to 128 bytes of a-z 0-9 - . / _, first and last a letter or digit;
// else "invalid label key \"...\"".
Status validate_label_key(std::string_view key);

// "*" (runs collapse), "?", backslash escapes and [classes] with "!"
// negation and ranges. Fails with "trailing backslash", "unterminated [" or
// "reversed range z-a".
Result<GlobPattern> compile_glob(std::string_view pattern);

}  // namespace qm
