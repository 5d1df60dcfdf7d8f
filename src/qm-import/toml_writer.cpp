#include "qm-import/toml_writer.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "qm-core/text.h"
#include "qm-spec/toml.h"
#include "qm-spec/toml_text.h"

namespace qm {
namespace {

constexpr std::uint64_t kMaxTomlInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

const std::string* datetime_text(const Json& value) {
  if (!value.is_object() || value.size() != 1) return nullptr;
  const Json* text = json_member(value, kTomlDatetimeKey);
  return text != nullptr && text->is_string() ? &text->get_ref<const std::string&>() : nullptr;
}

bool is_datetime_object(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains(kTomlDatetimeKey);
}

// The inline text of a value; date-times unquoted, tables as { k = v }.
void write_inline(const Json& value, std::string& out) {
  if (const std::string* text = datetime_text(value)) {
    out += *text;
  } else if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      write_inline(value[i], out);
    }
    out += ']';
  } else if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += "{ ";
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ", ";
      first = false;
      out += toml_key_text(key);
      out += " = ";
      write_inline(member, out);
    }
    out += " }";
  } else {
    out += write_toml_value(value);
  }
}

bool is_header_table(const Json& value) { return value.is_object() && !is_datetime_object(value); }  // a TOML table

void write_table(const Json& table, std::vector<std::string>& header, std::string& out) {
  for (const auto& [key, value] : table.items()) {
    if (is_header_table(value)) continue;
    out += toml_key_text(key);
    out += " = ";
    write_inline(value, out);
    out += '\n';
  }
  for (const auto& [key, value] : table.items()) {
    if (!is_header_table(value)) continue;
    header.push_back(toml_key_text(key));
    out += out.empty() ? "[" : "\n[";
    for (size_t i = 0; i < header.size(); ++i) {
      if (i > 0) out += '.';
      out += header[i];
    }
    out += "]\n";
    write_table(value, header, out);
    header.pop_back();
  }
}

}  // namespace

std::optional<Json> json_value_to_toml(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      return std::nullopt;
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      if (number > kMaxTomlInteger) return Json(static_cast<double>(number));
      return value;
    }
    case Json::value_t::array: {
      Json out = Json::array();
      for (const Json& element : value)
        if (auto converted = json_value_to_toml(element)) out.push_back(std::move(*converted));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (const auto& [key, member] : value.items())
        if (auto converted = json_value_to_toml(member)) out[key] = std::move(*converted);
      return out;
    }
    default:
      return value;
  }
}

Status check_toml_representable(const Json& value) {
  // Walked with an explicit stack: the tree may come from a deep input.
  std::vector<const Json*> pending = {&value};
  while (!pending.empty()) {
    const Json& current = *pending.back();
    pending.pop_back();
    std::optional<std::string> reason;
    if (is_datetime_object(current)) {
      const std::string* text = datetime_text(current);
      if (text == nullptr || !is_toml_datetime_text(*text))
        reason = fmt::format("{} is not a date-time", text ? qm::quoted(*text) : std::string("the value"));
    } else if (current.is_null()) {
      reason = "null has no TOML form";
    } else if (current.is_number_unsigned() && current.get<std::uint64_t>() > kMaxTomlInteger) {
      reason = fmt::format("integer {} is out of range", current.get<std::uint64_t>());
    } else if (current.is_array() || current.is_object()) {
      for (const Json& member : current) pending.push_back(&member);
    }
    if (reason) return Error::msg(*reason).context("not representable as TOML");
  }
  return ok_status();
}

bool is_toml_table(const Json& value) { return value.is_object() && !is_datetime_object(value); }

std::string toml_inline_text(const Json& value) {
  std::string out;
  write_inline(value, out);
  return out;
}

std::string write_plain_toml(const Json& table) {
  std::string out;
  std::vector<std::string> header;
  if (table.is_object()) write_table(table, header, out);
  return out;
}

}  // namespace qm
