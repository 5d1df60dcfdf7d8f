#include "qm-commands/cmds/fleet.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "qm-commands/cells.h"
#include "qm-commands/cmds/fleet_views.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/list_output.h"
#include "qm-commands/output.h"
#include "qm-core/types.h"

namespace qm {
namespace {

// ---------------------------------------------------------------------------
// What these commands ask of the service, in one place.
//
// command          request                                              query / body
// hosts            GET /api/v1/hosts, every page                        selector (as typed), kind, sort
// host show        GET /api/v1/hosts/{host}                             -
// host label       PATCH /api/v1/hosts/{host}                           {"labels": {KEY: VALUE, KEY-: null}}
// host forget      DELETE /api/v1/hosts/{host}                          -
// agents           GET /api/v1/agents, every page                       selector, kind, health, sync, version, sort
// agents summary   GET /api/v1/agents/summary, one request              group_by (--by joined by ","), selector, kind
// placements       GET /api/v1/placements, every page                   -
// releases         GET /api/v1/releases, one request                    -
//
// Answers read: lists are `items`; a host has `name`, `kind`, `owner`,
// `last_seen_at`, `labels` (an object, or a list of {key, value, source}),
// `agents` and `layers` (texts, or objects with `path` or `name`); a summary
// has `groups` of {key: {NAME: value}, count}.
// Messages: host label "labelled host {}"; host forget "forgot host {}".
constexpr std::string_view kHostsPath = "/api/v1/hosts";
constexpr std::string_view kAgentsPath = "/api/v1/agents";
constexpr std::string_view kAgentsSummaryPath = "/api/v1/agents/summary";
constexpr std::string_view kPlacementsPath = "/api/v1/placements";
constexpr std::string_view kReleasesPath = "/api/v1/releases";

constexpr ColumnSpec kHostColumns[] = {
    {"NAME", "name"}, {"KIND", "kind"}, {"OWNER", "owner"}, {"LABELS", "labels"}, {"LAST SEEN", "last_seen_at"}};
constexpr ColumnSpec kPlacementColumns[] = {
    {"NAME", "name"}, {"OWNER", "owner"}, {"PICKS", "picks"}, {"SHORTFALL", "shortfall"}};
constexpr ColumnSpec kReleaseColumns[] = {{"KIND", "agent_kind"}, {"REVISION", "revision"}, {"UPDATED", "updated_at"}};
// ---------------------------------------------------------------------------

std::string host_path(std::string_view host) { return fmt::format("{}/{}", kHostsPath, encode_component(host)); }

// The items of a list answer as a table; the answer itself in JSON mode.
Status print_list(CommandContext& ctx, const Json& listed, std::span<const ColumnSpec> columns) {
  if (ctx.json) return print_json(ctx, listed);
  const Json* items = json_member(listed, "items");
  return print_text(ctx, table_from_items(items ? *items : Json(), columns));
}

// The selector is refused before anything is sent; it travels as typed.
Status check_selector(const std::optional<std::string>& selector) {
  if (selector) QM_TRY(parse_selector_arg(*selector));
  return ok_status();
}

std::optional<std::string> kind_text(const std::optional<AgentKind>& kind) {
  if (!kind) return std::nullopt;
  return std::string(fmt_agent_kind(*kind));
}

}  // namespace

Status run_hosts(const HostsArgs& args, CommandContext& ctx) {
  QM_TRY(check_selector(args.selector));
  const std::string path =
      path_with_query(kHostsPath, {{"selector", args.selector}, {"kind", args.kind}, {"sort", args.sort}});
  return print_paged_list(ctx, path, kHostColumns);
}

Status run_host_show(const host_cmd::Ref& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Json host, api_get(ctx, host_path(args.host)));
  if (ctx.json) return print_json(ctx, host);
  return print_text(ctx, show_host(host));
}

Result<std::vector<LabelChange>> parse_label_changes(const std::vector<std::string>& labels) {
  std::vector<LabelChange> changes;
  changes.reserve(labels.size());
  for (const auto& text : labels) {
    if (auto eq = text.find('='); eq != std::string::npos) {
      changes.push_back({text.substr(0, eq), text.substr(eq + 1)});
    } else if (!text.empty() && text.back() == '-') {
      changes.push_back({text.substr(0, text.size() - 1), std::nullopt});
    } else {
      return usage_error(fmt::format("expected KEY=VALUE or KEY-, got {}", text));
    }
  }
  return changes;
}

Status run_host_label(const host_cmd::Label& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const std::vector<LabelChange> changes, parse_label_changes(args.labels));
  Json labels = Json::object();
  for (const LabelChange& change : changes) labels[change.key] = change.value ? Json(*change.value) : Json();
  QM_TRY_ASSIGN(const Json answer, api_patch(ctx, host_path(args.host), Json{{"labels", std::move(labels)}}));
  return print_ok(ctx, answer, fmt::format("labelled host {}", args.host));
}

Status run_host_forget(const host_cmd::Ref& args, CommandContext& ctx) {
  QM_TRY(api_delete(ctx, host_path(args.host)));
  return print_ok_message(ctx, fmt::format("forgot host {}", args.host));
}

Status run_agents(const AgentsArgs& args, CommandContext& ctx) {
  const AgentFilter& filter = args.filter;
  QM_TRY(check_selector(filter.selector));
  const std::string path = path_with_query(kAgentsPath, {{"selector", filter.selector},
                                                         {"kind", kind_text(filter.kind)},
                                                         {"health", filter.health},
                                                         {"sync", filter.sync},
                                                         {"version", filter.version},
                                                         {"sort", args.sort}});
  return print_paged_table(ctx, path, agent_table_headers(), agent_row_cells, {}, agent_row_members());
}

Status run_agents_summary(const agents_cmd::Summary& args, CommandContext& ctx) {
  QM_TRY(check_selector(args.selector));
  const std::string path =
      path_with_query(kAgentsSummaryPath, {{"group_by", fmt::format("{}", fmt::join(args.by, ","))},
                                           {"selector", args.selector},
                                           {"kind", kind_text(args.kind)}});
  QM_TRY_ASSIGN(const Json answer, api_get(ctx, path));
  if (ctx.json) return print_json(ctx, answer);
  return print_text(ctx, render_group_counts(args.by, answer));
}

Status run_placements(CommandContext& ctx) { return print_paged_list(ctx, kPlacementsPath, kPlacementColumns); }

Status run_releases(CommandContext& ctx) {
  QM_TRY_ASSIGN(const Json answer, api_get(ctx, std::string(kReleasesPath)));
  return print_list(ctx, answer, kReleaseColumns);
}

}  // namespace qm
