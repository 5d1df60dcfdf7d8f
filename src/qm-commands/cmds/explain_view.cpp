#include "qm-commands/cmds/explain_view.h"
#include "qm-core/json.h"

#include <fmt/format.h>

#include <limits>

#include "qm-commands/output.h"
#include "qm-spec/toml_text.h"

namespace qm {

namespace {

std::optional<std::string> string_member(const Json& item, const char* key) {
  const Json* value = json_member(item, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<Json> value_member(const Json& item) {
  const Json* value = json_member(item, "value");
  if (!value || value->is_null()) return std::nullopt;
  return *value;
}

std::optional<int64_t> precedence_member(const Json& item) {
  const Json* value = json_member(item, "precedence");
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    uint64_t n = value->get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return std::nullopt;
}

std::string annotation(const ExplainSource& source) {
  if (source.precedence && source.directive) return fmt::format("  ({}, {})", *source.precedence, *source.directive);
  if (source.precedence) return fmt::format("  ({})", *source.precedence);
  if (source.directive) return fmt::format("  (route, {})", *source.directive);
  return "  (route)";
}

}  // namespace

ExplainSource read_explain_source(const Json& source) {
  ExplainSource read;
  read.precedence = precedence_member(source);
  read.file = string_member(source, "file").value_or("");
  read.via_file = string_member(source, "via_file");
  read.directive = string_member(source, "directive");
  if (read.directive == "set" || read.directive == "absent") read.directive.reset();
  read.value = value_member(source);
  return read;
}

std::vector<ExplainRow> read_explain_rows(const Json& answer) {
  std::vector<ExplainRow> rows;
  const Json* entries = json_member(answer, "entries");
  if (!entries || !entries->is_array()) return rows;
  for (const Json& entry : *entries) {
    ExplainRow row;
    row.path = string_member(entry, "path").value_or("");
    row.value = value_member(entry);
    if (const Json* winner = json_member(entry, "winner"); winner && !winner->is_null()) {
      row.sources.push_back(read_explain_source(*winner));
    }
    if (const Json* overridden = json_member(entry, "overridden"); overridden && overridden->is_array()) {
      for (const Json& source : *overridden) row.sources.push_back(read_explain_source(source));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string format_explain_rows(const std::vector<ExplainRow>& rows) {
  std::string text;
  for (const ExplainRow& row : rows) {
    text += row.path;
    text += " = ";
    text += row.value ? write_toml_value(*row.value) : "(removed)";
    text += '\n';
    for (const ExplainSource& source : row.sources) {
      text += "  \u2190 ";
      if (source.via_file) {
        text += *source.via_file;
        text += " via ";
      }
      text += source.file;
      text += annotation(source);
      if (source.value) {
        text += ' ';
        text += write_toml_value(*source.value);
      }
      text += '\n';
    }
  }
  return text;
}

Status print_explain(CommandContext& ctx, const Json& answer) {
  if (ctx.json) return print_json(ctx, answer);
  return print_text(ctx, format_explain_rows(read_explain_rows(answer)));
}

}  // namespace qm
