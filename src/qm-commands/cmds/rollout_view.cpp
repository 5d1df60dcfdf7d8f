#include "qm-commands/cmds/rollout_view.h"
#include "qm-core/json.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <limits>

#include "qm-commands/api.h"
#include "qm-commands/output.h"
#include "qm-core/text.h"

namespace qm {

namespace {

// The compact JSON of a member, "null" when it is missing.
std::string json_text(const Json& item, const char* key) {
  const Json* value = json_member(item, key);
  if (!value) return "null";
  return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A counter as a signed 64-bit integer; anything else counts as 0.
int64_t counter(const Json& stage, const char* key) {
  const Json* value = json_member(stage, key);
  if (!value) return 0;
  if (value->is_number_unsigned()) {
    uint64_t n = value->get<uint64_t>();
    return n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(n) : 0;
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return 0;
}

std::string measured_value(const Json& guardrail) {
  const Json* value = json_member(guardrail, "value");
  if (!value || !value->is_number()) return "-";
  // printf's fixed notation rounds the exact binary value: 0.955 gives 0.95.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.2f", value->get<double>());
  return buffer;
}

std::string verdict(const Json& guardrail) {
  const Json* ok = json_member(guardrail, "ok");
  if (!ok || !ok->is_boolean()) return "?";
  return ok->get<bool>() ? "ok" : "BREACHED";
}

}  // namespace

std::string guardrail_text(const Json& guardrail) {
  const Json* name = json_member(guardrail, "name");
  std::string name_text = name && name->is_string() ? name->get<std::string>() : "";
  const Json* threshold = json_member(guardrail, "threshold");
  return fmt::format("{} {}/{} {}", name_text, measured_value(guardrail), threshold ? value_text(*threshold) : "-",
                     verdict(guardrail));
}

std::vector<std::string> stage_row_cells(const Json& stage) {
  std::string guardrails = "-";
  if (const Json* list = json_member(stage, "guardrails"); list && list->is_array() && !list->empty()) {
    std::vector<std::string> texts;
    for (const Json& guardrail : *list) texts.push_back(guardrail_text(guardrail));
    guardrails = join(texts, "; ");
  }
  return {
      cell_text(stage, "idx"),
      cell_text(stage, "name"),
      cell_text(stage, "state"),
      fmt::format("{}/{}", counter(stage, "agents_applied"), counter(stage, "agents_total")),
      cell_text(stage, "bake_time"),
      guardrails,
  };
}

std::vector<std::string> change_set_texts(const Json::array_t& elements) {
  std::vector<std::string> texts;
  texts.reserve(elements.size());
  for (const Json& element : elements) {
    texts.push_back("CS-" + element.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  return texts;
}

std::string show_rollout(const Json& rollout) {
  std::string state = cell_text(rollout, "state");
  if (const Json* reason = json_member(rollout, "halt_reason"); reason && reason->is_string()) {
    state += ": " + reason->get<std::string>();
  }
  std::string change_sets;
  if (const Json* list = json_member(rollout, "change_sets"); list && list->is_array()) {
    change_sets = join(change_set_texts(list->get_ref<const Json::array_t&>()), ", ");
  }
  if (change_sets.empty()) change_sets = "-";

  const FieldPairs fields = {
      {"rollout", fmt::format("RO-{} {}", json_text(rollout, "number"), cell_text(rollout, "agent_kind"))},
      {"state", state},
      {"revisions",
       fmt::format("r{} \u2192 r{}", json_text(rollout, "from_revision"), json_text(rollout, "to_revision"))},
      {"change sets", change_sets},
      {"policy", cell_text(rollout, "policy")},
      {"created", fmt::format("{} by {}", time_cell(rollout, "created_at"), cell_text(rollout, "created_by"))},
  };
  std::string text = format_fields(fields);

  std::vector<TableRow> rows;
  if (const Json* stages = json_member(rollout, "stages"); stages && stages->is_array()) {
    for (const Json& stage : *stages) rows.push_back(stage_row_cells(stage));
  }
  if (!rows.empty()) {
    text += '\n';
    text += render_table({"#", "STAGE", "STATE", "APPLIED", "BAKE", "GUARDRAILS"}, rows);
  }
  return text;
}

std::string rollout_api_path(std::string_view id) { return "/api/v1/rollouts/" + encode_component(id); }

Status print_rollout(CommandContext& ctx, const Json& rollout) {
  if (ctx.json) return print_json(ctx, rollout);
  return print_text(ctx, show_rollout(rollout));
}

}  // namespace qm
