#include "qm-spec/toml.h"

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
// The library's debug assertions abort on some malformed headers ("[[{a]]")
// that its release code reports as a normal parse error; keep the release
// behaviour in every build.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include <sstream>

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

}  // namespace

Result<Json> read_toml(std::string_view text, const TomlLimits& limits) {
  if (toml_key_path_depth(text, kScanDepthBound) > kScanDepthBound) return nesting_fault(limits);
  toml::parse_result parsed = toml::parse(text);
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
