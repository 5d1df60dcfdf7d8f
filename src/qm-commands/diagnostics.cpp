#include "qm-commands/diagnostics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "qm-core/json_reader.h"
#include "qm-core/text.h"

namespace qm {
namespace {

constexpr std::array<const char*, 4> kLevelNames = {"syntax", "spec", "schema", "sandbox"};
constexpr std::array<const char*, 3> kSeverityNames = {"error", "warning", "info"};

Error invalid_type(const Json& value, std::string_view expected) {
  return Error::msg(fmt::format("invalid type: {}, expected {}", unexpected_value(value), expected));
}

// A unit enumerator, as a name or as an object {"name": null}.
template <class Enum, size_t N>
Result<Enum> read_enum(const Json& value, const std::array<const char*, N>& names) {
  auto by_name = [&](const std::string& name) -> Result<Enum> {
    for (size_t i = 0; i < N; ++i) {
      if (name == names[i]) return static_cast<Enum>(i);
    }
    std::vector<std::string> list(names.begin(), names.end());
    return Error::msg(fmt::format("unknown variant `{}`, expected {}", name, format_name_list(list)));
  };
  if (value.is_string()) return by_name(value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) return Error::msg("invalid value: map, expected map with a single key");
    auto member = value.begin();
    QM_TRY_ASSIGN(Enum e, by_name(member.key()));
    if (!member->is_null()) return invalid_type(*member, "unit");
    return e;
  }
  return invalid_type(value, "string or map");
}

Result<std::optional<std::string>> read_optional_string(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  QM_TRY_ASSIGN(std::string s, string_from_json_value(value));
  return std::optional<std::string>(std::move(s));
}

Result<std::optional<uint32_t>> read_optional_u32(const Json& value) {
  if (value.is_null()) return std::optional<uint32_t>();
  QM_TRY_ASSIGN(uint32_t n, u32_from_json_value(value));
  return std::optional<uint32_t>(n);
}

// The fields of a Diagnostic in the order of its array form.
using Field = JsonField<Diagnostic, const Json>;
constexpr Field kFields[] = {
    {"level", true, read_member<&Diagnostic::level, deserialize_level>},
    {"severity", true, read_member<&Diagnostic::severity, deserialize_severity>},
    {"code", true, read_member<&Diagnostic::code, string_from_json_value>},
    {"message", true, read_member<&Diagnostic::message, string_from_json_value>},
    {"file", false, read_member<&Diagnostic::file, read_optional_string>},
    {"path", false, read_member<&Diagnostic::path, read_optional_string>},
    {"line", false, read_member<&Diagnostic::line, read_optional_u32>},
    {"host", false, read_member<&Diagnostic::host, read_optional_string>},
    {"agent_kind", false, read_member<&Diagnostic::agent_kind, read_optional_string>},
    {"agent_version", false, read_member<&Diagnostic::agent_version, read_optional_string>},
    {"artifact_hash", false, read_member<&Diagnostic::artifact_hash, read_optional_string>},
};
constexpr size_t kFieldCount = std::size(kFields);
// The required fields lead, so the array form needs at least these.
constexpr size_t kRequiredFields = static_cast<size_t>(
    std::count_if(std::begin(kFields), std::end(kFields), [](const Field& f) { return f.required; }));

Result<Diagnostic> read_object(const Json& object) {
  Diagnostic d;
  std::array<bool, kFieldCount> seen{};
  for (const auto& [key, value] : object.items()) {
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (key != kFields[i].key) continue;
      // A JSON value holds each key once, so "duplicate field" cannot arise here.
      seen[i] = true;
      QM_TRY(kFields[i].read(value, d));
      break;
    }
  }
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (kFields[i].required && !seen[i]) return Error::msg(fmt::format("missing field `{}`", kFields[i].key));
  }
  return d;
}

Result<Diagnostic> read_array(const Json& array) {
  if (array.size() < kRequiredFields) {
    return Error::msg(
        fmt::format("invalid length {}, expected struct Diagnostic with {} elements", array.size(), kFieldCount));
  }
  if (array.size() > kFieldCount) {
    return Error::msg(fmt::format("invalid length {}, expected fewer elements in array", array.size()));
  }
  Diagnostic d;
  for (size_t i = 0; i < array.size(); ++i) QM_TRY(kFields[i].read(array[i], d));
  return d;
}

}  // namespace

const char* level_name(Level level) { return kLevelNames[static_cast<size_t>(level)]; }
const char* severity_name(Severity severity) { return kSeverityNames[static_cast<size_t>(severity)]; }
Json level_to_value(Level level) { return Json(level_name(level)); }

Result<Level> deserialize_level(const Json& value) { return read_enum<Level>(value, kLevelNames); }
Result<Severity> deserialize_severity(const Json& value) { return read_enum<Severity>(value, kSeverityNames); }

Result<std::string> string_from_json_value(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<uint32_t> u32_from_json_value(const Json& value) {
  // A value built in code holds 7 as a signed integer, one read from text as
  // an unsigned one: both are the same number.
  if (value.is_number_integer()) {
    bool negative = !value.is_number_unsigned() && value.get<int64_t>() < 0;
    if (!negative && value.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
      return static_cast<uint32_t>(value.get<uint64_t>());
    }
    return Error::msg(fmt::format("invalid value: {}, expected u32", unexpected_value(value)));
  }
  return invalid_type(value, "u32");
}

Result<Diagnostic> deserialize_diagnostic(const Json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return invalid_type(value, "struct Diagnostic");
}

Result<std::vector<Diagnostic>> deserialize_diagnostic_list(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<Diagnostic> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    QM_TRY_ASSIGN(Diagnostic d, deserialize_diagnostic(element));
    list.push_back(std::move(d));
  }
  return list;
}

std::optional<Diagnostic> try_diagnostic_from_value(const Json& value) {
  auto read = deserialize_diagnostic(value);
  if (!read.ok()) return std::nullopt;
  return std::move(read).value();
}

std::vector<Diagnostic> diagnostics_from_value(const Json& value) {
  std::vector<Diagnostic> list;
  if (!value.is_array()) return list;
  for (const auto& element : value) {
    if (auto d = try_diagnostic_from_value(element)) list.push_back(std::move(*d));
  }
  return list;
}

namespace {

// file[:line], then the path (after a blank when something precedes it),
// " [host]", and " [kind version]" when both are given.
std::string diagnostic_location(const Diagnostic& d) {
  std::string location;
  if (d.file) {
    location += *d.file;
    if (d.line) location += fmt::format(":{}", *d.line);
  }
  if (d.path) {
    if (!location.empty()) location += ' ';
    location += *d.path;
  }
  if (d.host) location += fmt::format(" [{}]", *d.host);
  if (d.agent_kind && d.agent_version) location += fmt::format(" [{} {}]", *d.agent_kind, *d.agent_version);
  return location;
}

}  // namespace

std::string format_diagnostic(const Diagnostic& d) {
  std::string location = diagnostic_location(d);
  if (location.empty()) {
    return fmt::format("{} [{}] {} ({})", severity_name(d.severity), level_name(d.level), d.message, d.code);
  }
  return fmt::format("{} [{}] {}: {} ({})", severity_name(d.severity), level_name(d.level), location, d.message,
                     d.code);
}

std::vector<std::string> diagnostic_messages(const std::vector<Diagnostic>& diagnostics) {
  std::vector<std::string> messages;
  messages.reserve(diagnostics.size());
  for (const auto& d : diagnostics) messages.push_back(d.message);
  return messages;
}

}  // namespace qm
