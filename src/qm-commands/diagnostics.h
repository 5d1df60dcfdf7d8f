// Diagnostics: reading them from the service's JSON and their one-line form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm-core/diagnostic.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// Reads one Diagnostic from its object form (by key) or array form (by position).
Result<Diagnostic> deserialize_diagnostic(const Json& value);
// Every element of a JSON array; the first unreadable element's error instead.
Result<std::vector<Diagnostic>> deserialize_diagnostic_list(const Json& value);
// The lenient reader of the views: none when the value cannot be read.
std::optional<Diagnostic> try_diagnostic_from_value(const Json& value);
// Every element of a JSON array that reads, in order; nothing for a non-array.
std::vector<Diagnostic> diagnostics_from_value(const Json& value);
// The message of each diagnostic, in order.
std::vector<std::string> diagnostic_messages(const std::vector<Diagnostic>& diagnostics);
// "{severity} [{level}] {location}: {message} ({code})", no newline; without
// a location "{severity} [{level}] {message} ({code})".
std::string format_diagnostic(const Diagnostic& diagnostic);

// The JSON names: syntax, spec, schema, sandbox; error, warning, info.
const char* level_name(Level level);
const char* severity_name(Severity severity);
// The level's name as a JSON string.
Json level_to_value(Level level);

// The field readers of both forms. An enumerator is its name or an object
// holding only {"name": null}.
Result<Level> deserialize_level(const Json& value);
Result<Severity> deserialize_severity(const Json& value);
// A JSON string; anything else (null too) is "invalid type: ..., expected a string".
Result<std::string> string_from_json_value(const Json& value);
// An integer from 0 to 4294967295; fractions and exponents are refused even
// when whole.
Result<uint32_t> u32_from_json_value(const Json& value);

}  // namespace qm
