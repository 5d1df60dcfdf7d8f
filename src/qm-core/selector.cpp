#include "qm-core/selector.h"

#include <array>
#include <optional>
#include <utility>

#include "qm-core/ascii.h"
#include "qm-core/text.h"

namespace qm {
namespace {

struct OperatorInfo {
  SelectorOperatorKind kind;
  std::string_view name;
};

constexpr std::array<OperatorInfo, 8> kOperators = {{
    {SelectorOperatorKind::In, "In"},
    {SelectorOperatorKind::NotIn, "NotIn"},
    {SelectorOperatorKind::Exists, "Exists"},
    {SelectorOperatorKind::DoesNotExist, "DoesNotExist"},
    {SelectorOperatorKind::Glob, "Glob"},
    {SelectorOperatorKind::NotGlob, "NotGlob"},
    {SelectorOperatorKind::Gt, "Gt"},
    {SelectorOperatorKind::Lt, "Lt"},
}};

// Tried in this order, not by position: "a>=1" finds "=" first.
struct Spelling {
  std::string_view text;
  SelectorOperatorKind kind;
};
constexpr std::array<Spelling, 7> kSpellings = {{
    {"!~=", SelectorOperatorKind::NotGlob},
    {"~=", SelectorOperatorKind::Glob},
    {"!=", SelectorOperatorKind::NotIn},
    {"==", SelectorOperatorKind::In},
    {"=", SelectorOperatorKind::In},
    {">", SelectorOperatorKind::Gt},
    {"<", SelectorOperatorKind::Lt},
}};

Error fail(std::string message) { return Error::msg(std::move(message)); }

std::string_view trimmed(std::string_view text) { return trim_white_space(text); }

bool is_label_key_byte(char c) { return is_ascii_lower_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_'; }

bool is_integer_text(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Splits at top-level commas; parentheses only count depth.
Result<std::vector<std::string_view>> split_terms(std::string_view text) {
  std::vector<std::string_view> terms;
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ',' && depth == 0) {
      terms.push_back(text.substr(start, i - start));
      start = i + 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return fail("unbalanced )");
      --depth;
    }
  }
  if (depth != 0) return fail("unbalanced (");
  if (!trimmed(text).empty()) terms.push_back(text.substr(start));
  return terms;
}

// The set form "key in (a, b)" or "key notin (a, b)", when the term is one.
struct SetForm {
  std::string_view key;
  std::string_view set;
  SelectorOperatorKind kind;
};

std::optional<SetForm> find_set_form(std::string_view term) {
  constexpr std::string_view kRefused = "!<=>~(";
  for (auto [word, kind] : {std::pair{std::string_view(" notin "), SelectorOperatorKind::NotIn},
                            std::pair{std::string_view(" in "), SelectorOperatorKind::In}}) {
    size_t at = term.find(word);
    if (at == std::string_view::npos) continue;
    std::string_view key = trimmed(term.substr(0, at));
    if (key.find_first_of(kRefused) != std::string_view::npos) continue;
    return SetForm{key, trimmed(term.substr(at + word.size())), kind};
  }
  return std::nullopt;
}

Result<std::vector<std::string>> read_set(std::string_view set) {
  if (set.size() < 2 || set.front() != '(' || set.back() != ')') return fail("expected (values) in " + quoted(set));
  std::string_view inner = set.substr(1, set.size() - 2);
  std::vector<std::string> values;
  size_t start = 0;
  while (true) {
    size_t comma = inner.find(',', start);
    std::string_view piece = trimmed(inner.substr(start, comma == std::string_view::npos ? inner.npos : comma - start));
    if (piece.empty()) return fail("empty value in set");
    values.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

Status read_term(std::string_view raw, Selector& selector) {
  std::string_view term = trimmed(raw);
  if (term.empty()) return fail("empty term");

  if (term.front() == '!') {
    std::string key(trimmed(term.substr(1)));
    QM_TRY(validate_label_key(key));
    selector.match_expressions.push_back({{SelectorOperatorKind::DoesNotExist, {}, {}}, key});
    return {};
  }

  if (auto set = find_set_form(term)) {
    QM_TRY_ASSIGN(auto values, read_set(set->set));
    QM_TRY_ASSIGN(auto expression,
                  build_selector_expression(std::string(set->key), operator_name(set->kind), std::move(values)));
    selector.match_expressions.push_back(std::move(expression));
    return {};
  }

  for (const auto& spelling : kSpellings) {
    size_t at = term.find(spelling.text);
    if (at == std::string_view::npos) continue;
    std::string key(trimmed(term.substr(0, at)));
    std::string value(trimmed(term.substr(at + spelling.text.size())));
    if (value.empty() && spelling.kind != SelectorOperatorKind::In)
      return fail("term " + quoted(term) + " needs a value");
    if (spelling.kind == SelectorOperatorKind::In && !value.empty() && !selector.match_labels.count(key)) {
      QM_TRY(validate_label_key(key));
      selector.match_labels.emplace(std::move(key), std::move(value));
      return {};
    }
    QM_TRY_ASSIGN(auto expression,
                  build_selector_expression(std::move(key), operator_name(spelling.kind), {std::move(value)}));
    selector.match_expressions.push_back(std::move(expression));
    return {};
  }

  if (!validate_label_key(term).ok()) return fail("invalid label key " + quoted(term));
  selector.match_expressions.push_back({{SelectorOperatorKind::Exists, {}, {}}, std::string(term)});
  return {};
}

// One character of a class item: itself, or the one a backslash escapes.
Result<char32_t> read_class_char(std::string_view pattern, size_t& pos) {
  Utf8Char ch = decode_utf8(pattern, pos);
  pos += ch.length;
  if (ch.value != U'\\') return ch.value;
  if (pos >= pattern.size()) return fail("trailing backslash");
  Utf8Char escaped = decode_utf8(pattern, pos);
  pos += escaped.length;
  return escaped.value;
}

// Reads a class after its "["; `pos` ends after the closing "]".
Result<GlobToken> read_class(std::string_view pattern, size_t& pos) {
  GlobToken token;
  token.kind = GlobToken::Kind::Class;
  if (pos < pattern.size() && pattern[pos] == '!') {
    token.negated = true;
    ++pos;
  }
  bool first = true;
  while (true) {
    if (pos >= pattern.size()) return fail("unterminated [");
    if (pattern[pos] == ']' && !first) {
      ++pos;
      return token;
    }
    first = false;
    QM_TRY_ASSIGN(char32_t low, read_class_char(pattern, pos));
    char32_t high = low;
    if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
      ++pos;
      QM_TRY_ASSIGN(high, read_class_char(pattern, pos));
      if (high < low) {
        std::string message = "reversed range ";
        append_utf8(message, low);
        message += '-';
        append_utf8(message, high);
        return fail(std::move(message));
      }
    }
    token.ranges.push_back({low, high});
  }
}

Result<std::vector<std::string>> read_expression_values(const Json& values) {
  if (!values.is_array()) return fail("values must be an array");
  std::vector<std::string> texts;
  for (const auto& element : values) {
    if (element.is_string()) {
      texts.push_back(element.get<std::string>());
    } else if (element.is_number_unsigned()) {
      texts.push_back(std::to_string(element.get<uint64_t>()));
    } else if (element.is_number_integer()) {
      texts.push_back(std::to_string(element.get<int64_t>()));
    } else {
      return fail("values must be strings");
    }
  }
  return texts;
}

Result<SelectorExpression> read_expression(const Json& element) {
  if (!element.is_object()) return fail("expression must be a table");
  for (const auto& [name, value] : element.items()) {
    if (name != "key" && name != "operator" && name != "values")
      return fail("unknown expression field " + qm::quoted(name));
  }
  auto key = element.find("key");
  if (key == element.end() || !key->is_string()) return fail("expression needs key");
  auto op = element.find("operator");
  if (op == element.end() || !op->is_string()) return fail("expression needs operator");
  std::vector<std::string> values;
  if (auto found = element.find("values"); found != element.end()) {
    QM_TRY_ASSIGN(values, read_expression_values(*found));
  }
  return build_selector_expression(key->get<std::string>(), op->get_ref<const std::string&>(), std::move(values));
}

Status read_match_expressions(const Json& value, Selector& selector) {
  if (!value.is_array()) return fail("matchExpressions must be an array");
  for (const auto& element : value) {
    QM_TRY_ASSIGN(auto expression, read_expression(element));
    selector.match_expressions.push_back(std::move(expression));
  }
  return {};
}

Status read_match_labels(const Json& value, Selector& selector) {
  if (!value.is_object()) return fail("matchLabels must be a table");
  for (const auto& [key, label] : value.items()) {
    QM_TRY(validate_label_key(key));
    if (!label.is_string()) return fail("matchLabels." + key + " must be a string");
    selector.match_labels.emplace(key, label.get<std::string>());
  }
  return {};
}

}  // namespace

std::string_view operator_name(SelectorOperatorKind kind) { return kOperators[static_cast<size_t>(kind)].name; }

std::vector<std::string> SelectorOperator::value_texts() const {
  if (kind != SelectorOperatorKind::Glob && kind != SelectorOperatorKind::NotGlob) return values;
  std::vector<std::string> texts;
  for (const auto& pattern : patterns) texts.push_back(pattern.text);
  return texts;
}

Status validate_label_key(std::string_view key) {
  bool valid =
      !key.empty() && key.size() <= 128 && is_ascii_lower_alnum(key.front()) && is_ascii_lower_alnum(key.back());
  for (size_t i = 0; valid && i < key.size(); ++i) valid = is_label_key_byte(key[i]);
  if (!valid) return fail("invalid label key " + quoted(key));
  return {};
}

Result<GlobPattern> compile_glob(std::string_view pattern) {
  GlobPattern glob{std::string(pattern), {}};
  auto& tokens = glob.tokens;
  for (size_t pos = 0; pos < pattern.size();) {
    Utf8Char ch = decode_utf8(pattern, pos);
    pos += ch.length;
    GlobToken token;
    switch (ch.value) {
      case U'*':
        if (!tokens.empty() && tokens.back().kind == GlobToken::Kind::AnyString) continue;
        token.kind = GlobToken::Kind::AnyString;
        break;
      case U'?':
        token.kind = GlobToken::Kind::AnyChar;
        break;
      case U'\\': {
        if (pos >= pattern.size()) return fail("trailing backslash");
        Utf8Char escaped = decode_utf8(pattern, pos);
        pos += escaped.length;
        token.literal = escaped.value;
        break;
      }
      case U'[': {
        QM_TRY_ASSIGN(token, read_class(pattern, pos));
        break;
      }
      default:
        token.literal = ch.value;
        break;
    }
    tokens.push_back(std::move(token));
  }
  return glob;
}

Result<SelectorExpression> build_selector_expression(std::string key, std::string_view name,
                                                     std::vector<std::string> values) {
  const OperatorInfo* info = nullptr;
  for (const auto& candidate : kOperators)
    if (candidate.name == name) info = &candidate;
  if (info == nullptr) return fail("unknown operator " + quoted(name));

  SelectorOperator op{info->kind, {}, {}};
  const std::string operator_text = "operator " + std::string(name);
  switch (info->kind) {
    case SelectorOperatorKind::In:
    case SelectorOperatorKind::NotIn:
      if (values.empty()) return fail(operator_text + " needs at least one value");
      op.values = std::move(values);
      break;
    case SelectorOperatorKind::Gt:
    case SelectorOperatorKind::Lt:
      if (values.size() != 1 || !is_integer_text(values[0]))
        return fail(operator_text + " needs exactly one integer value");
      op.values = std::move(values);
      break;
    case SelectorOperatorKind::Exists:
    case SelectorOperatorKind::DoesNotExist:
      if (!values.empty()) return fail(operator_text + " takes no values");
      break;
    case SelectorOperatorKind::Glob:
    case SelectorOperatorKind::NotGlob:
      if (values.empty()) return fail(operator_text + " needs at least one value");
      for (const auto& text : values) {
        auto glob = compile_glob(text);
        if (!glob.ok()) return fail("glob " + qm::quoted(text) + ": " + glob.error().display());
        op.patterns.push_back(std::move(glob).value());
      }
      break;
  }
  QM_TRY(validate_label_key(key));
  return SelectorExpression{std::move(op), std::move(key)};
}

Result<Selector> parse_selector(std::string_view text) {
  QM_TRY_ASSIGN(auto terms, split_terms(text));
  Selector selector;
  for (std::string_view term : terms) QM_TRY(read_term(term, selector));
  return selector;
}

Result<Selector> selector_from_value(const Json& value) {
  if (!value.is_object()) return fail("selector must be a table");
  Selector selector;
  for (const auto& [key, entry] : value.items()) {
    if (key == "matchExpressions") {
      QM_TRY(read_match_expressions(entry, selector));
    } else if (key == "matchLabels") {
      QM_TRY(read_match_labels(entry, selector));
    } else {
      return fail("unknown selector field " + qm::quoted(key));
    }
  }
  return selector;
}

Json selector_to_value(const Selector& selector) {
  Json value = Json::object();
  if (!selector.match_labels.empty()) {
    Json labels = Json::object();
    for (const auto& [key, label] : selector.match_labels) labels[key] = label;
    value["matchLabels"] = std::move(labels);
  }
  if (!selector.match_expressions.empty()) {
    Json expressions = Json::array();
    for (const auto& expression : selector.match_expressions) {
      Json entry = {{"key", expression.key}, {"operator", operator_name(expression.op.kind)}};
      if (expression.op.kind != SelectorOperatorKind::Exists &&
          expression.op.kind != SelectorOperatorKind::DoesNotExist)
        entry["values"] = expression.op.value_texts();
      expressions.push_back(std::move(entry));
    }
    value["matchExpressions"] = std::move(expressions);
  }
  return value;
}

}  // namespace qm
