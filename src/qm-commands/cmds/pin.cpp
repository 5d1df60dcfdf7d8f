#include "qm-commands/cmds/pin.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qm-commands/answer_id.h"
#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "qm-commands/cells.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/list_output.h"
#include "qm-commands/output.h"
#include "qm-core/selector.h"
#include "qm-core/types.h"

namespace qm {
namespace {

// The service's pin collection; one pin is the collection and its id.
constexpr std::string_view kPinsPath = "/api/v1/pins";

std::string pin_path(std::string_view id) { return fmt::format("{}/{}", kPinsPath, encode_component(id)); }

}  // namespace

Status run_pin_list(CommandContext& ctx) {
  return print_paged_table(ctx, kPinsPath, {"ID", "REVISION", "SELECTOR", "KINDS", "AGENT", "FROM", "UNTIL", "REASON"},
                           [](const Json& item) {
                             const Json* selector = json_member(item, "selector");
                             return TableRow{cell_text(item, "id"),
                                             cell_text(item, "revision"),
                                             selector ? selector_cell_text(*selector) : std::string("-"),
                                             cell_text(item, "agent_kinds"),
                                             cell_text(item, "agent"),
                                             time_cell(item, "from"),
                                             time_cell(item, "until"),
                                             cell_text(item, "reason")};
                           });
}

Status run_pin_create(const pin_cmd::Create& args, CommandContext& ctx) {
  Json body = {{"revision", args.revision}, {"reason", args.reason}};
  std::string target = "all agents";
  if (args.selector) {
    QM_TRY_ASSIGN(const Selector selector, parse_selector_arg(*args.selector));
    body["selector"] = selector_to_value(selector);
    target = *args.selector;
  }
  if (!args.kind.empty()) {
    Json kinds = Json::array();
    for (AgentKind kind : args.kind) kinds.push_back(fmt_agent_kind(kind));
    body["agent_kinds"] = std::move(kinds);
  }
  if (args.from) body["from"] = *args.from;
  if (args.until) body["until"] = *args.until;
  if (args.agent) {
    std::optional<std::string_view> kind;
    if (args.kind.size() == 1) kind = fmt_agent_kind(args.kind.front());
    QM_TRY_ASSIGN(const Json agent, agent_of_host(ctx, *args.agent, kind));
    QM_TRY_ASSIGN(body["agent_id"], answer_id(agent, fmt::format("the agent of host {}", *args.agent)));
    target = *args.agent;
  }
  QM_TRY_ASSIGN(const Json answer, api_post(ctx, std::string(kPinsPath), body));
  return print_ok(ctx, answer, fmt::format("pinned {} to r{}", target, args.revision));
}

Status run_pin_delete(const pin_cmd::Delete& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Json answer, api_delete(ctx, pin_path(args.id)));
  return print_ok(ctx, answer, fmt::format("deleted pin {}", args.id));
}

}  // namespace qm
