#include "qm-commands/cmds/fleet_views.h"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "qm-commands/cells.h"
#include "qm-commands/output.h"

namespace qm {
namespace {

const Json* text_member(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value && value->is_string() ? value : nullptr;
}

// The member's cell text followed by `format` of `extra` when that is a text.
std::string cell_with(const Json& object, std::string_view key, std::string_view extra_key, std::string_view separator,
                      std::string_view closing) {
  std::string text = cell_text(object, key);
  if (const Json* extra = text_member(object, extra_key)) {
    text += separator;
    text += extra->get<std::string>();
    text += closing;
  }
  return text;
}

bool present(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value && !value->is_null();
}

bool is_true(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

std::string integer_text(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return std::to_string(value.get<int64_t>());
  if (value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t(INT64_MAX))
    return std::to_string(value.get<uint64_t>());
  return {};
}

// Labels as an object (KEY: VALUE, no source) or as a list of
// {key, value, source}; anything else has no rows.
std::string labels_table(const Json& labels) {
  std::vector<TableRow> rows;
  if (labels.is_object()) {
    for (const auto& [key, value] : labels.items()) rows.push_back({key, value_text(value), "-"});
  } else if (labels.is_array()) {
    for (const Json& label : labels)
      rows.push_back({cell_text(label, "key"), cell_text(label, "value"), cell_text(label, "source")});
  }
  return render_table({"KEY", "VALUE", "SOURCE"}, rows);
}

// A layer is its path (or name) when it is an object, its text otherwise.
std::string layer_text(const Json& layer) {
  if (layer.is_object()) {
    if (const Json* path = text_member(layer, "path")) return path->get<std::string>();
    if (const Json* name = text_member(layer, "name")) return name->get<std::string>();
  }
  return value_text(layer);
}

}  // namespace

std::string render_agent_rows(const Json& agents) {
  std::vector<TableRow> rows;
  if (agents.is_array()) {
    rows.reserve(agents.size());
    for (const Json& agent : agents) rows.push_back(agent_row_cells(agent));
  }
  return render_table(agent_table_headers(), rows);
}

std::vector<std::string> agent_table_headers() {
  return {"HOST", "KIND", "VERSION", "HEALTH", "SYNC", "DESIRED", "APPLIED", "FLAGS"};
}

std::string revision_text(const Json& revision) {
  std::string hash = "-";
  if (const Json* value = text_member(revision, "hash")) hash = value->get<std::string>().substr(0, 12);
  const Json* number = json_member(revision, "revision");
  const std::string integer = number ? integer_text(*number) : std::string();
  if (integer.empty()) return hash;
  return fmt::format("r{} {}", integer, hash);
}

std::string show_agent(const Json& agent) {
  const auto revision_of = [&](std::string_view key) {
    const Json* value = json_member(agent, key);
    return value ? revision_text(*value) : std::string("-");
  };
  FieldPairs fields = {
      {"host", cell_text(agent, "host_name")},
      {"kind", cell_text(agent, "kind")},
      {"version", cell_text(agent, "version")},
      {"id", cell_text(agent, "id")},
      {"external id", cell_text(agent, "external_id")},
      {"health", cell_with(agent, "health", "health_message", ": ", "")},
      {"sync", cell_with(agent, "sync", "sync_reason", " (", ")")},
      {"desired", revision_of("desired")},
      {"served", revision_of("served")},
      {"applied", revision_of("applied")},
      {"assurance", cell_text(agent, "assurance")},
      {"identity", cell_text(agent, "identity_subject")},
      {"pending approval", cell_text(agent, "pending_approval")},
      {"quarantined",
       is_true(agent, "quarantined") ? "yes: " + cell_text(agent, "quarantine_reason") : std::string("no")},
      {"last seen", time_cell(agent, "last_seen_at")},
      {"source ip", cell_text(agent, "last_source_ip")},
  };
  if (present(agent, "pin_id")) fields.emplace_back("pin", cell_text(agent, "pin_id"));
  if (present(agent, "rollout_id")) fields.emplace_back("rollout", cell_text(agent, "rollout_id"));
  if (const Json* flags = json_member(agent, "flags");
      flags && (flags->is_object() || flags->is_array()) && !flags->empty()) {
    fields.emplace_back("flags", value_text(*flags));
  }
  return format_fields(fields);
}

std::string show_host(const Json& host) {
  std::string text = format_fields({
      {"name", cell_text(host, "name")},
      {"kind", cell_text(host, "kind")},
      {"owner", cell_text(host, "owner")},
      {"last seen", time_cell(host, "last_seen_at")},
  });
  const Json* labels = json_member(host, "labels");
  text += "\nlabels:\n" + labels_table(labels ? *labels : Json());
  const Json* agents = json_member(host, "agents");
  text += "\nagents:\n" + render_agent_rows(agents ? *agents : Json());
  text += "\nlayers:\n";
  const Json* layers = json_member(host, "layers");
  if (layers && layers->is_array() && !layers->empty()) {
    for (const Json& layer : *layers) text += layer_text(layer) + "\n";
  } else {
    text += "-\n";
  }
  return text;
}

Status print_ok_message(CommandContext& ctx, std::string_view text) {
  if (ctx.json) return print_json(ctx, Json{{"message", text}, {"ok", true}});
  return print_line(ctx, text);
}

}  // namespace qm
