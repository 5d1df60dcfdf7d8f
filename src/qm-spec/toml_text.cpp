#include "qm-spec/toml_text.h"
#include "qm-core/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace qm {
namespace {

// U+0080..U+009F in UTF-8: C2 80 .. C2 9F.
bool is_c1_control_at(std::string_view text, size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

void append_u_escape(std::string& out, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", code);
  out += buf;
}

bool literal_form_fits(std::string_view text) {
  if (text.find("'''") != std::string_view::npos) return false;
  if (!text.empty() && text.back() == '\'') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n') return false;
    if (c == 0x7F || is_c1_control_at(text, i)) return false;
  }
  return true;
}

template <class Int>
std::string decimal(Int value) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string quote_basic_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case 0x08:
        out += "\\b";
        continue;
      case 0x09:
        out += "\\t";
        continue;
      case 0x0A:
        out += "\\n";
        continue;
      case 0x0C:
        out += "\\f";
        continue;
      case 0x0D:
        out += "\\r";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_u_escape(out, c);
    } else if (is_c1_control_at(text, i)) {
      append_u_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string write_toml_string(std::string_view text) {
  if (text.find('\n') != std::string_view::npos && literal_form_fits(text)) {
    std::string out;
    out.reserve(text.size() + 7);
    out += "'''\n";
    out += text;
    out += "'''";
    return out;
  }
  return quote_basic_string(text);
}

std::string toml_key_text(std::string_view key) {
  bool bare = !key.empty();
  for (char c : key) bare = bare && is_toml_bare_key_char(c);
  return bare ? std::string(key) : quote_basic_string(key);
}

std::string toml_float_text(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");

  ShortestDecimal shortest = shortest_decimal(value);
  double magnitude = std::fabs(value);
  if (magnitude >= 1e-4 && magnitude < 1e16) return fixed_decimal_text(shortest);
  std::string out = shortest.negative ? "-" : "";
  out += shortest.digits[0];
  if (shortest.digits.size() > 1) {
    out += '.';
    out += shortest.digits.substr(1);
  }
  out += 'e';
  out += decimal(shortest.exponent);
  return out;
}

std::vector<std::string> render_inline_table_entries(const Json& object) {
  std::vector<std::string> entries;
  if (!object.is_object()) return entries;
  entries.reserve(object.size());
  for (const auto& [key, value] : object.items())
    entries.push_back(toml_key_text(key) + " = " + write_toml_value(value));
  return entries;
}

std::string write_toml_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "\"\"";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_unsigned:
      return decimal(value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return decimal(value.get<std::int64_t>());
    case Json::value_t::number_float:
      return toml_float_text(value.get<double>());
    case Json::value_t::string:
      return write_toml_string(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        out += write_toml_value(element);
      }
      out += ']';
      return out;
    }
    case Json::value_t::object: {
      if (value.empty()) return "{}";
      std::string out = "{ ";
      bool first = true;
      for (const auto& entry : render_inline_table_entries(value)) {
        if (!first) out += ", ";
        first = false;
        out += entry;
      }
      out += " }";
      return out;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "\"\"";
}

}  // namespace qm
