#include "qm-commands/cmds/agent.h"

#include <map>
#include <vector>

#include <fmt/format.h>

#include "qm-commands/answer_id.h"
#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "qm-commands/cmds/fleet_views.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/output.h"
#include "qm-core/types.h"
#include "qm-core/unicode.h"

namespace qm {
namespace {

constexpr std::string_view kAgentsPath = "/api/v1/agents";

constexpr ColumnSpec kLogColumns[] = {
    {"TIME", "ts"}, {"LEVEL", "level"}, {"SOURCE", "source"}, {"INSTANCE", "instance_key"}, {"MESSAGE", "message"}};
constexpr ColumnSpec kUnitColumns[] = {{"COMPONENT", "component_id"}, {"UNIT", "unit_id"},
                                       {"TYPE", "unit_type"},         {"STATE", "state"},
                                       {"UPDATED", "updated_at"},     {"MESSAGE", "message"}};
constexpr ColumnSpec kEventColumns[] = {
    {"TIME", "ts"}, {"FIELD", "field"}, {"FROM", "from"}, {"TO", "to"}, {"DETAIL", "detail"}};

// The agent the reference names and its path.
struct Resolved {
  Json agent;
  std::string path;
};

Result<Resolved> resolve(CommandContext& ctx, const AgentRef& ref) {
  std::optional<std::string_view> kind;
  if (ref.kind) kind = fmt_agent_kind(*ref.kind);
  QM_TRY_ASSIGN(Json agent, agent_of_host(ctx, ref.host, kind));
  QM_TRY_ASSIGN(std::string path, agent_path(agent, ref.host));
  return Resolved{std::move(agent), std::move(path)};
}

Status print_items(CommandContext& ctx, const Json& answer, std::span<const ColumnSpec> columns) {
  if (ctx.json) return print_json(ctx, answer);
  const Json* items = json_member(answer, "items");
  return print_text(ctx, table_from_items(items ? *items : Json(), columns));
}

Json text_object(const std::map<std::string, std::string>& pairs) {
  Json object = Json::object();
  for (const auto& [key, value] : pairs) object[key] = value;
  return object;
}

// "{verb} {kind} agent on {host}" style messages: the agent's kind ("-"
// when it has none) and the host as typed.
std::string agent_message(std::string_view format, const Resolved& resolved, const AgentRef& ref) {
  return fmt::format(fmt::runtime(format), cell_text(resolved.agent, "kind"), ref.host);
}

}  // namespace

Result<std::string> agent_path(const Json& agent, std::string_view host) {
  QM_TRY_ASSIGN(std::string id, answer_id(agent, fmt::format("the agent of host {}", host)));
  return fmt::format("{}/{}", kAgentsPath, encode_component(id));
}

std::string_view fmt_config_which(ConfigWhich which) {
  switch (which) {
    case ConfigWhich::Desired:
      return "desired";
    case ConfigWhich::Served:
      return "served";
    case ConfigWhich::Applied:
      return "applied";
  }
  return "desired";
}

ConfigWhich agent_cmd::Config::which() const {
  if (served) return ConfigWhich::Served;
  if (applied) return ConfigWhich::Applied;
  return ConfigWhich::Desired;
}

std::optional<std::string> uppercase_opt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return unicode_uppercase(*text);
}

Status run_agent_show(const AgentRef& ref, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, ref));
  QM_TRY_ASSIGN(const Json answer, api_get(ctx, resolved.path));
  if (ctx.json) return print_json(ctx, answer);
  return print_text(ctx, show_agent(answer));
}

Status run_agent_config(const agent_cmd::Config& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, args.agent_ref));
  QM_TRY_ASSIGN(const Json answer,
                api_get(ctx, fmt::format("{}/config?which={}", resolved.path, fmt_config_which(args.which()))));
  if (ctx.json) return print_json(ctx, answer);
  const Json* content = json_member(answer, "content");
  if (!content || !content->is_string()) return ok_status();
  return print_content(ctx, content->get_ref<const std::string&>());
}

Status run_agent_logs(const agent_cmd::Logs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, args.agent_ref));
  const Json* kind = json_member(resolved.agent, "kind");
  if (kind && kind->is_string() && kind->get_ref<const std::string&>() == "elastic-agent") {
    QM_TRY_ASSIGN(const Json answer, api_get(ctx, resolved.path + "/components"));
    return print_items(ctx, answer, kUnitColumns);
  }
  QM_TRY_ASSIGN(const Json answer,
                api_get(ctx, path_with_query(resolved.path + "/logs", {{"level", uppercase_opt(args.level)}})));
  return print_items(ctx, answer, kLogColumns);
}

Status run_agent_events(const AgentRef& ref, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, ref));
  QM_TRY_ASSIGN(const Json answer, api_get(ctx, resolved.path + "/events"));
  return print_items(ctx, answer, kEventColumns);
}

Status run_agent_approve(const agent_cmd::Approve& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, args.agent_ref));
  QM_TRY_ASSIGN(const auto labels, parse_key_value_pairs(args.labels));
  QM_TRY(api_post(ctx, resolved.path + "/approve", Json{{"labels", text_object(labels)}}));
  return print_ok_message(ctx, agent_message("approved {} agent on {}", resolved, args.agent_ref));
}

Status run_agent_quarantine(const agent_cmd::Quarantine& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, args.agent_ref));
  QM_TRY(api_post(ctx, resolved.path + "/quarantine", Json{{"reason", args.reason}}));
  return print_ok_message(ctx, agent_message("quarantined {} agent on {}", resolved, args.agent_ref));
}

Status run_agent_release(const AgentRef& ref, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, ref));
  QM_TRY(api_delete(ctx, resolved.path + "/quarantine"));
  return print_ok_message(ctx, agent_message("released {} agent on {}", resolved, ref));
}

Status run_agent_action(const agent_cmd::Action& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, args.agent_ref));
  QM_TRY_ASSIGN(const auto data, parse_key_value_pairs(args.data));
  const Json body = {{"type", *uppercase_opt(args.action)}, {"data", text_object(data)}};
  QM_TRY_ASSIGN(const Json answer, api_post(ctx, resolved.path + "/actions", body));
  if (ctx.json) return print_json(ctx, answer);
  return print_line(ctx, fmt::format("queued {} action {}", cell_text(answer, "type"), cell_text(answer, "id")));
}

Status run_agent_revoke_credential(const AgentRef& ref, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, ref));
  QM_TRY(api_post(ctx, resolved.path + "/revoke-credential", Json::object()));
  return print_ok_message(ctx, agent_message("revoked the credential of the {} agent on {}", resolved, ref));
}

Status run_agent_forget(const AgentRef& ref, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Resolved resolved, resolve(ctx, ref));
  QM_TRY(api_delete(ctx, resolved.path));
  return print_ok_message(ctx, agent_message("forgot the {} agent on {}", resolved, ref));
}

}  // namespace qm
