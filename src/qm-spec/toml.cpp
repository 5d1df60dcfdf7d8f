#include "qm-spec/toml.h"

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
// The library's debug assertions abort on some malformed headers ("[[{a]]")
// that its release code reports as a normal parse error; keep the release
// behaviour in every build.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "qm-core/text.h"
#include "qm-spec/layout.h"

namespace qm {
namespace {

// The library recurses once per key segment while parsing and while freeing
// its tree; a few hundred levels are safe, a few hundred thousand are not.
constexpr std::size_t kScanDepthBound = 256;

Error fault(std::string message) { return Error::of(TomlError(std::move(message))); }

Error nesting_fault(const TomlLimits& limits) {
  return fault("nesting deeper than " + std::to_string(limits.max_depth));
}

template <class Node>
std::string toml_text_of(const Node& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

class Converter {
 public:
  explicit Converter(const TomlLimits& limits) : limits_(limits) {}

  Result<Json> convert(const toml::node& node, std::size_t depth) {
    if (depth > limits_.max_depth) return nesting_fault(limits_);
    switch (node.type()) {
      case toml::node_type::string: {
        const std::string& text = node.as_string()->get();
        if (text.size() > limits_.max_string_bytes)
          return fault("string of " + std::to_string(text.size()) + " bytes, the limit is " +
                       std::to_string(limits_.max_string_bytes));
        return Json(text);
      }
      case toml::node_type::integer: {
        std::int64_t v = node.as_integer()->get();
        if (v >= 0) return Json(static_cast<std::uint64_t>(v));
        return Json(v);
      }
      case toml::node_type::floating_point: {
        double v = node.as_floating_point()->get();
        if (!std::isfinite(v) && limits_.nonfinite_as_null) return Json();
        if (!std::isfinite(v) && !limits_.keep_unrepresentable && !limits_.datetime_markers)
          return fault("nan and inf are not allowed");
        return Json(v);
      }
      case toml::node_type::boolean:
        return Json(node.as_boolean()->get());
      case toml::node_type::date:
        return date_fault(toml_text_of(node.as_date()->get()));
      case toml::node_type::time:
        return date_fault(toml_text_of(node.as_time()->get()));
      case toml::node_type::date_time:
        return date_fault(toml_text_of(node.as_date_time()->get()));
      case toml::node_type::array: {
        Json out = Json::array();
        for (const toml::node& element : *node.as_array()) {
          QM_TRY_ASSIGN(Json converted, convert(element, depth + 1));
          out.push_back(std::move(converted));
        }
        return out;
      }
      case toml::node_type::table: {
        Json out = Json::object();
        // The library keeps table entries in byte order of their keys.
        for (auto&& [key, value] : *node.as_table()) {
          if (++keys_ > limits_.max_keys) return fault("more than " + std::to_string(limits_.max_keys) + " keys");
          QM_TRY_ASSIGN(Json converted, convert(value, depth + 1));
          out[std::string(key.str())] = std::move(converted);
        }
        return out;
      }
      case toml::node_type::none:
        break;
    }
    return fault("unsupported TOML value");
  }

 private:
  Result<Json> date_fault(const std::string& text) const {
    if (limits_.datetime_markers) return Json::object({{std::string(kTomlDatetimeKey), text}});
    if (limits_.keep_unrepresentable) return Json();
    return fault("datetime " + text + " is not supported; quote it as a string");
  }

  const TomlLimits& limits_;
  std::size_t keys_ = 0;
};

// toml++ 3.3 classifies some characters with a table whose gaps end in an
// unreachable branch (undefined behaviour): any code point below, where the
// parser asks whether it is white space. This mirrors the table's guard.
bool trips_whitespace_table(char32_t c) {
  if (c < 0xA0 || c > 0xFEFF) return false;
  const auto block = (static_cast<std::uint64_t>(c) - 0xA0) / 0x3FA;
  if ((std::uint64_t{1} << block) & 0x7FFFFFFFFFFFF75Eull) return false;
  if (c == 0xA0 || c == 0x3000 || c == 0xFEFF) return false;
  return block != 5 && block != 7;
}

bool is_ascii_blank_or_break(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t quote_run(std::string_view text, size_t i, char quote) {
  size_t n = 0;
  while (i + n < text.size() && text[i + n] == quote) ++n;
  return n;
}

// Walks the text as the library's lexer sees it and keeps every character
// of that kind away from the places where the library would classify it:
// outside strings and comments (where no such character is valid TOML) and
// right after a backslash in a multi-line basic string it is a fault; as
// the first character after a line-ending backslash (valid TOML) it is
// written as the \u escape of itself, which reads back the same. Returns the
// text to parse: the input itself unless something was rewritten.
//
// A quote opens a string only where the lexer would start one: a value that
// begins bare (a number, a sign, a date) is read up to the next terminator,
// quotes included, so in `x = 1'a'` the quoted part is still outside any
// string. Keys are read differently (`1.'a' = 2` is a quoted key), hence
// the walk keeps track of whether it stands in a key or a value.
Result<std::string_view> guard_toml_text(std::string_view text, std::string& rewritten) {
  enum class State { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral };
  State state = State::Normal;
  std::uint32_t line = 1;
  size_t copied = 0;  // bytes of `text` already in `rewritten`
  auto refuse = [&](char32_t c) {
    return Error::of(
        TomlError(fmt::format("character U+{:04X} is not allowed here", static_cast<std::uint32_t>(c)), line));
  };
  // Outside strings: whether a value (not a key) is being read, whether a
  // bare value has begun, and the arrays ('[') and inline tables ('{') open.
  bool in_value = false;
  bool in_bare_value = false;
  std::vector<char> open_brackets;
  auto at_line_end = [&] {
    in_bare_value = false;
    in_value = !open_brackets.empty() && open_brackets.back() == '[';
  };
  auto at_close = [&] {
    in_bare_value = false;
    if (open_brackets.empty()) return;
    open_brackets.pop_back();
    in_value = true;
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') ++line;
    switch (state) {
      case State::Normal: {
        const bool opens_string = (c == '"' || c == '\'') && !(in_value && in_bare_value);
        if (c == '#') {
          in_bare_value = false;
          state = State::Comment;
        } else if (opens_string) {
          const bool multi = quote_run(text, i, c) >= 3;
          state =
              c == '"' ? (multi ? State::MultiBasic : State::Basic) : (multi ? State::MultiLiteral : State::Literal);
          i += multi ? 3 : 1;
          continue;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
          Utf8Char u = decode_utf8(text, i);
          if (trips_whitespace_table(u.value)) return refuse(u.value);
          in_bare_value = in_value;
          i += u.length;
          continue;
        } else if (c == '\n') {
          at_line_end();
        } else if (c == ' ' || c == '\t' || c == '\r') {
          in_bare_value = false;
        } else if (c == ',') {
          in_bare_value = false;
          if (!open_brackets.empty()) in_value = open_brackets.back() == '[';
        } else if (c == ']' || c == '}') {
          at_close();
        } else if (!in_value) {
          if (c == '=') in_value = true;
        } else if (!in_bare_value && (c == '[' || c == '{')) {
          open_brackets.push_back(c);
          in_value = c == '[';
        } else {
          in_bare_value = true;
        }
        break;
      }
      case State::Comment:
        if (c == '\n') {
          state = State::Normal;
          at_line_end();
        }
        break;
      case State::Basic:
        if (c == '\\' && i + 1 < text.size()) {
          i += 1 + (static_cast<unsigned char>(text[i + 1]) >= 0x80 ? decode_utf8(text, i + 1).length : 1);
          continue;
        }
        if (c == '\n') at_line_end();
        if (c == '"' || c == '\n') state = State::Normal;
        break;
      case State::Literal:
        if (c == '\n') at_line_end();
        if (c == '\'' || c == '\n') state = State::Normal;
        break;
      case State::MultiLiteral:
      case State::MultiBasic: {
        const char quote = state == State::MultiBasic ? '"' : '\'';
        if (c == quote) {
          const size_t run = quote_run(text, i, quote);
          if (run >= 3) state = State::Normal;
          i += run;
          continue;
        }
        if (state == State::MultiLiteral || c != '\\' || i + 1 >= text.size()) break;
        size_t k = i + 1;
        bool line_ending = false;
        while (k < text.size() && is_ascii_blank_or_break(text[k])) {
          if (text[k] == '\n') {
            ++line;
            line_ending = true;
          }
          ++k;
        }
        if (k < text.size() && static_cast<unsigned char>(text[k]) >= 0x80) {
          Utf8Char u = decode_utf8(text, k);
          if (trips_whitespace_table(u.value)) {
            if (!line_ending) return refuse(u.value);
            rewritten.append(text.substr(copied, k - copied));
            rewritten += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(u.value));
            copied = k + u.length;
          }
          i = k + u.length;
          continue;
        }
        // An ASCII escape (\" included) or the end of the white space run.
        i = k == i + 1 ? k + 1 : k;
        continue;
      }
    }
    ++i;
  }
  if (copied == 0) return text;
  rewritten.append(text.substr(copied));
  return std::string_view(rewritten);
}

}  // namespace

Result<Json> read_toml(std::string_view text, const TomlLimits& limits) {
  if (toml_key_path_depth(text, kScanDepthBound) > kScanDepthBound) return nesting_fault(limits);
  std::string rewritten;
  QM_TRY_ASSIGN(std::string_view guarded, guard_toml_text(text, rewritten));
  toml::parse_result parsed = toml::parse(guarded);
  if (!parsed) {
    const toml::parse_error& err = parsed.error();
    std::optional<std::uint32_t> line;
    if (err.source().begin.line > 0) line = static_cast<std::uint32_t>(err.source().begin.line);
    return Error::of(TomlError(std::string(err.description()), line));
  }
  Converter converter(limits);
  return converter.convert(parsed.table(), 0);
}

Result<Json> parse_toml_document(std::string_view text) {
  TomlLimits limits;
  limits.max_depth = 128;
  limits.max_string_bytes = static_cast<std::size_t>(-1);
  limits.max_keys = static_cast<std::size_t>(-1);
  limits.keep_unrepresentable = true;
  return read_toml(text, limits);
}

Result<Json> read_toml_config(std::string_view text, bool nonfinite_as_null) {
  TomlLimits limits;
  limits.max_depth = 128;
  limits.max_string_bytes = static_cast<std::size_t>(-1);
  limits.max_keys = static_cast<std::size_t>(-1);
  limits.datetime_markers = true;
  limits.nonfinite_as_null = nonfinite_as_null;
  return read_toml(text, limits);
}

bool is_toml_datetime_text(std::string_view text) {
  // Only the characters of date-times, so the text cannot end the value and
  // start another line of TOML.
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    bool allowed = (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.' || c == '+' || c == 'T' || c == 't' ||
                   c == 'Z' || c == 'z' || c == ' ';
    if (!allowed) return false;
  }
  std::string probe = "v = ";
  probe += text;
  toml::parse_result parsed = toml::parse(probe);
  if (!parsed || parsed.table().size() != 1) return false;
  const toml::node* node = parsed.table().get("v");
  return node != nullptr && (node->is_date() || node->is_time() || node->is_date_time());
}

}  // namespace qm
