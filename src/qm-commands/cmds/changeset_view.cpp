#include "qm-commands/cmds/changeset_view.h"

#include <fmt/format.h>

#include <set>
#include <vector>

#include "qm-commands/api.h"
#include "qm-commands/diagnostics.h"
#include "qm-commands/output.h"
#include "qm-core/ascii.h"

namespace qm {
namespace {

// The JSON text of a member: "null" when missing.
std::string json_text(const Json& value, std::string_view key) {
  const Json* member = json_member(value, key);
  return member ? member->dump(-1, ' ', false, Json::error_handler_t::replace) : "null";
}

std::string text_or_empty(const Json& value, std::string_view key) {
  const Json* member = json_member(value, key);
  return member && member->is_string() ? member->get<std::string>() : "";
}

// "{prefix}{JSON text}" of a member, "-" when it is missing or null.
std::string prefixed_cell(const Json& value, std::string_view key, std::string_view prefix) {
  const Json* member = json_member(value, key);
  if (!member || member->is_null()) return "-";
  return std::string(prefix) + member->dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_true_at(const Json& value, std::string_view pointer) {
  const Json* member = find_pointer(value, pointer);
  return member && member->is_boolean() && member->get<bool>();
}

std::string header_of(const std::string& key) {
  std::string header;
  for (char c : key) header += c == '_' ? ' ' : ascii_upper(c);
  return header;
}

// The paths of a change set's `files`: texts as they are, objects by `path`.
std::string files_cell(const Json& change_set) {
  const Json* files = json_member(change_set, "files");
  if (!files || !files->is_array()) return files ? value_text(*files) : "-";
  std::string text;
  for (const Json& file : *files) {
    std::string path = file.is_string() ? file.get<std::string>() : cell_text(file, "path");
    text += (text.empty() ? "" : ", ") + path;
  }
  return text.empty() ? "-" : text;
}

// A section of the detail view: a blank line, its title, its body.
void append_section(std::string& out, std::string_view title, const std::string& body) {
  if (body.empty()) return;
  out += fmt::format("\n{}:\n{}", title, body);
}

// An object as label lines, an array of objects as a table.
std::string value_section(const Json* value) {
  if (!value || value->is_null()) return "";
  if (value->is_array()) return object_table(*value);
  if (value->is_object()) {
    FieldPairs pairs;
    std::vector<std::string> labels;
    for (const auto& [key, member] : value->items()) labels.push_back(key);
    for (size_t i = 0; i < labels.size(); ++i) pairs.emplace_back(labels[i], value_text((*value)[labels[i]]));
    return format_fields(pairs);
  }
  return value_text(*value) + "\n";
}

}  // namespace

std::string change_set_api_path(std::string_view reference) {
  return "/api/v1/change-sets/" + encode_component(reference);
}

std::string change_set_web_link(const CommandContext& ctx, const Json& number) {
  std::string server = ctx.transport ? ctx.transport->base_url().value_or("") : "";
  while (!server.empty() && server.back() == '/') server.pop_back();
  return fmt::format("{}/change-sets/{}", server, number.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string diagnostic_lines(const Json& diagnostics, std::string_view indent) {
  std::string text;
  for (const Diagnostic& d : diagnostics_from_value(diagnostics))
    text += fmt::format("{}{}\n", indent, format_diagnostic(d));
  return text;
}

std::string format_validation_report(const Json& change_set, bool passed) {
  const Json* diagnostics = find_pointer(change_set, "/validation/diagnostics");
  std::string text = diagnostics ? diagnostic_lines(*diagnostics) : "";
  text += fmt::format("CS-{}: validation {}\n", json_text(change_set, "number"), passed ? "passed" : "failed");
  return text;
}

std::string object_table(const Json& items) {
  if (!items.is_array() || items.empty()) return "";
  std::set<std::string> keys;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    for (const auto& [key, value] : item.items()) keys.insert(key);
  }
  if (keys.empty()) return "";
  std::vector<std::string> headers;
  std::vector<std::string> names(keys.begin(), keys.end());
  for (const std::string& key : names) headers.push_back(header_of(key));
  std::vector<TableRow> rows;
  for (const Json& item : items) {
    TableRow row;
    for (const std::string& key : names)
      row.push_back(key.ends_with("_at") ? time_cell(item, key) : cell_text(item, key));
    rows.push_back(std::move(row));
  }
  return render_table(headers, rows);
}

Status print_operation_id(CommandContext& ctx, const Json& operation) {
  if (ctx.json) return print_json(ctx, operation);
  return print_text(ctx, text_or_empty(operation, "id") + "\n");
}

Status print_change_set_validation(CommandContext& ctx, const Json& change_set, bool passed) {
  if (ctx.json) return print_json(ctx, change_set);
  return print_text(ctx, format_validation_report(change_set, passed));
}

Status print_revert_draft(CommandContext& ctx, const Json& answer, int64_t revision, const std::string& link) {
  if (ctx.json) return print_json(ctx, answer);
  return print_text(ctx, fmt::format("CS-{} draft reverting r{}: {} file(s)\n{}\n", json_text(answer, "number"),
                                     revision, json_text(answer, "files_changed"), link));
}

std::vector<std::string> change_set_list_headers() {
  return {"CHANGE SET", "STATE", "APPROVED", "VALIDATED", "AUTHOR", "BASE", "TITLE"};
}

TableRow change_set_row_cells(const Json& change_set) {
  return {prefixed_cell(change_set, "number", "CS-"),
          cell_text(change_set, "state"),
          cell_text(change_set, "approved"),
          cell_text(change_set, "validated"),
          cell_text(change_set, "author"),
          prefixed_cell(change_set, "base_revision", "r"),
          cell_text(change_set, "title")};
}

Status print_review_recorded(CommandContext& ctx, const Json& answer, const Json& change_set) {
  if (ctx.json) return print_json(ctx, answer);
  return print_text(ctx, fmt::format("{} CS-{} as {}\n", text_or_empty(answer, "decision"),
                                     json_text(change_set, "number"), cell_text(answer, "acting_teams")));
}

Status print_merge_result(CommandContext& ctx, const Json& answer, const Json& change_set) {
  if (ctx.json) return print_json(ctx, answer);
  std::string text =
      fmt::format("merged CS-{} as r{}\n", json_text(change_set, "number"), json_text(answer, "revision"));
  if (const Json* rollouts = json_member(answer, "rollouts"); rollouts && rollouts->is_array()) {
    for (const Json& rollout : *rollouts) {
      text += fmt::format("rollout RO-{} ({}) {}\n", json_text(rollout, "number"), text_or_empty(rollout, "agent_kind"),
                          text_or_empty(rollout, "state"));
    }
  }
  return print_text(ctx, text);
}

Status print_submit_result(CommandContext& ctx, const Json& answer, const std::string& link) {
  if (ctx.json) return print_json(ctx, answer);
  const Json* diagnostics = find_pointer(answer, "/validation/diagnostics");
  std::string text = diagnostics ? diagnostic_lines(*diagnostics) : "";
  text += fmt::format("CS-{} {}{}\n{}\n", json_text(answer, "number"), text_or_empty(answer, "state"),
                      is_true_at(answer, "/approved") ? ", approved" : "", link);
  return print_text(ctx, text);
}

std::string show_change_set(const Json& change_set, const Json& reviews, const std::string& link) {
  std::string out = fmt::format("CS-{} {}\n", json_text(change_set, "number"), cell_text(change_set, "title"));
  out += format_fields({
      {"change set", cell_text(change_set, "id")},
      {"state", cell_text(change_set, "state")},
      {"author", cell_text(change_set, "author")},
      {"base", prefixed_cell(change_set, "base_revision", "r")},
      {"files changed", cell_text(change_set, "files_changed")},
      {"validated", cell_text(change_set, "validated")},
      {"approved", cell_text(change_set, "approved")},
      {"files", files_cell(change_set)},
      {"link", link},
  });
  if (const Json* diagnostics = find_pointer(change_set, "/validation/diagnostics"))
    append_section(out, "diagnostics", diagnostic_lines(*diagnostics, "  "));
  append_section(out, "impact", value_section(json_member(change_set, "impact")));
  append_section(out, "requirements", value_section(json_member(change_set, "requirements")));
  const Json* review_items = reviews.is_array() ? &reviews : json_member(reviews, "items");
  append_section(out, "reviews", review_items ? object_table(*review_items) : "");
  return out;
}

}  // namespace qm
