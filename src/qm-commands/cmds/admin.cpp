#include "qm-commands/cmds/admin.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qm-commands/answer_id.h"
#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/list_output.h"
#include "qm-commands/output.h"
#include "qm-core/date_time.h"
#include "qm-core/file.h"
#include "qm-core/selector.h"
#include "qm-core/text.h"

namespace qm {
namespace {

// ---------------------------------------------------------------------------
// Collections and how their objects are named.

struct Collection {
  std::string_view noun;  // in messages: "member", "team"
  std::string_view path;
  // Members that name an object besides its `id`, in the order tried.
  std::array<std::string_view, 3> names;
  // Whether a text that names no object exactly is searched inside the names.
  bool search = false;
};

constexpr Collection kMembers{"member", "/api/v1/members", {"username", "email", "display_name"}, true};
constexpr Collection kTeams{"team", "/api/v1/teams", {"slug"}};
constexpr Collection kRoleBindings{"role binding", "/api/v1/role-bindings", {}};
constexpr Collection kServiceAccounts{"service account", "/api/v1/service-accounts", {"name"}};
constexpr Collection kTrustAnchors{"trust anchor", "/api/v1/trust-anchors", {"name"}};
constexpr Collection kZones{"zone", "/api/v1/zones", {"cidr"}};
constexpr Collection kAuditSinks{"audit sink", "/api/v1/audit/sinks", {}};
constexpr Collection kPlatformTenants{"tenant", "/api/v1/platform/tenants", {"slug", "name"}};

constexpr ColumnSpec kMemberColumns[] = {
    {"ID", "id"}, {"USERNAME", "username"}, {"EMAIL", "email"}, {"NAME", "display_name"}, {"STATE", "state"}};
constexpr ColumnSpec kTeamColumns[] = {
    {"ID", "id"}, {"SLUG", "slug"}, {"NAME", "display_name"}, {"EXTERNAL ID", "external_id"}};
constexpr ColumnSpec kRoleBindingColumns[] = {
    {"ID", "id"}, {"ROLE", "role"}, {"USER", "user_id"}, {"TEAM", "team_id"}, {"SCOPE", "scope"}};
constexpr ColumnSpec kServiceAccountColumns[] = {
    {"ID", "id"}, {"NAME", "name"}, {"OWNER", "owner"}, {"DESCRIPTION", "description"}};
constexpr ColumnSpec kTrustAnchorColumns[] = {
    {"ID", "id"}, {"NAME", "name"}, {"CRL URL", "crl_url"}, {"HOST MAPPING", "host_mapping"}};
constexpr ColumnSpec kZoneColumns[] = {{"ID", "id"}, {"CIDR", "cidr"}, {"LABELS", "labels"}};
constexpr ColumnSpec kAuditEventColumns[] = {
    {"SEQ", "seq"}, {"TIME", "created_at"}, {"ACTOR", "actor"}, {"ACTION", "action"}, {"OBJECT", "object"}};
// Sinks hold credentials: no column shows `config` or `credential`.
constexpr ColumnSpec kAuditSinkColumns[] = {
    {"ID", "id"}, {"KIND", "kind"}, {"START AFTER", "start_after_seq"}, {"STATE", "state"}};
constexpr ColumnSpec kProviderColumns[] = {{"ID", "id"}, {"KIND", "kind"}, {"MODEL", "model"}};
constexpr ColumnSpec kTenantColumns[] = {{"ID", "id"}, {"SLUG", "slug"}, {"NAME", "name"}, {"STATE", "state"}};
constexpr ColumnSpec kPlatformAuditColumns[] = {{"SEQ", "seq"},     {"TIME", "created_at"}, {"TENANT", "tenant"},
                                                {"ACTOR", "actor"}, {"ACTION", "action"},   {"OBJECT", "object"}};

std::string item_path(const Collection& collection, std::string_view id) {
  return fmt::format("{}/{}", collection.path, encode_component(id));
}

std::string text_member(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// How messages name an object: its first name member, else its id.
std::string display_name(const Collection& collection, const Json& object) {
  for (std::string_view key : collection.names)
    if (!key.empty())
      if (std::string name = text_member(object, key); !name.empty()) return name;
  return text_member(object, "id");
}

// What a lookup is for: a command that only reads may take the one object
// whose name holds the text (where the collection is searched); one that
// changes or removes something acts only on an exact id or name.
enum class Lookup { Read, Write };

bool name_holds(const Collection& collection, const Json& object, const std::string& lowered) {
  return std::any_of(collection.names.begin(), collection.names.end(), [&](std::string_view key) {
    return !key.empty() && !lowered.empty() && ascii_lower(text_member(object, key)).find(lowered) != std::string::npos;
  });
}

// How many names a "did you mean" shows before "or N more".
constexpr size_t kSuggested = 5;

// "joanna", "joanna or ann", "a, b, c, d, e or 2 more": the first names of
// `count` objects.
std::string suggestions(std::vector<std::string> names, size_t count) {
  if (count > names.size()) names.push_back(fmt::format("{} more", count - names.size()));
  std::string last = names.back();
  names.pop_back();
  return names.empty() ? last : join(names, ", ") + " or " + last;
}

// The objects of one way of matching, as the pages go by: the first of them
// and how many there are.
struct Matches {
  std::optional<Json> first;
  size_t count = 0;

  void add(const Json& object) {
    if (count++ == 0) first = object;
  }
};

// The one object `text` names: its id; else an exact name; else, for a
// read of a searched collection, a name holding the text (ASCII case
// ignored). None or several is a usage error: an ambiguous name never
// picks one, and a name that only partly matches names what it matches.
// The collection is read page by page; only the matches are kept.
Result<Json> find_one(const CommandContext& ctx, const Collection& collection, const std::string& text, Lookup lookup) {
  const std::string wanted = ascii_lower(text);
  Matches by_id, by_name, partial;
  std::vector<std::string> partial_names;  // the first kSuggested
  const PageItemsSink look = [&](Json::array_t& items) {
    for (const Json& object : items) {
      if (!object.is_object()) continue;
      if (text_member(object, "id") == text) by_id.add(object);
      if (std::any_of(collection.names.begin(), collection.names.end(),
                      [&](std::string_view key) { return !key.empty() && text_member(object, key) == text; }))
        by_name.add(object);
      if (name_holds(collection, object, wanted)) {
        if (partial.count < kSuggested) partial_names.push_back(display_name(collection, object));
        partial.add(object);
      }
    }
    return ok_status();
  };
  QM_TRY(api_list_pages(ctx, collection.path, look));

  std::vector<const Matches*> tiers = {&by_id, &by_name};
  if (collection.search && lookup == Lookup::Read) tiers.push_back(&partial);
  for (const Matches* tier : tiers) {
    if (tier->count == 1) return *tier->first;
    if (tier->count > 1)
      return usage_error(fmt::format("{} names several {}s; give the id", qm::quoted(text), collection.noun));
  }
  if (partial.count > 0) {
    return usage_error(fmt::format("no {} {}; did you mean {}?", collection.noun, qm::quoted(text),
                                   suggestions(std::move(partial_names), partial.count)));
  }
  return usage_error(fmt::format("no {} {}", collection.noun, qm::quoted(text)));
}

Result<std::string> find_id(const CommandContext& ctx, const Collection& collection, const std::string& text,
                            Lookup lookup, std::string* name = nullptr) {
  QM_TRY_ASSIGN(Json object, find_one(ctx, collection, text, lookup));
  QM_TRY_ASSIGN(std::string id, answer_id(object, fmt::format("the {} {}", collection.noun, qm::quoted(text))));
  if (name != nullptr) *name = display_name(collection, object);
  return id;
}

// ---------------------------------------------------------------------------
// What a command sends and how it shows the answer.

enum class View {
  List,       // every page; a table of the items
  Detail,     // one object; its fields, then its lists as tables
  Done,       // a change; the message, or the answer in JSON
  Operation,  // a change the service may run as a long operation (202)
};

struct AdminCall {
  View view = View::Done;
  ApiMethod method = ApiMethod::Get;
  std::string path;
  std::optional<Json> json;          // a JSON body
  std::optional<std::string> bytes;  // a body sent as it was read
  std::span<const ColumnSpec> columns;
  std::string message;  // Done and Operation: the line of a completed change
  // Members never shown, in text or JSON (credentials of audit sinks).
  std::span<const std::string_view> hidden;
  // The message ends with the id the service gave the new object.
  bool name_from_answer = false;
};

AdminCall list(std::string path, std::span<const ColumnSpec> columns) {
  AdminCall call;
  call.view = View::List;
  call.path = std::move(path);
  call.columns = columns;
  return call;
}
AdminCall detail(std::string path) {
  AdminCall call;
  call.view = View::Detail;
  call.path = std::move(path);
  return call;
}
AdminCall change(ApiMethod method, std::string path, std::optional<Json> body, std::string message) {
  AdminCall call;
  call.method = method;
  call.path = std::move(path);
  call.json = std::move(body);
  call.message = std::move(message);
  return call;
}
AdminCall operation(ApiMethod method, std::string path, std::optional<Json> body, std::string message) {
  AdminCall call = change(method, std::move(path), std::move(body), std::move(message));
  call.view = View::Operation;
  return call;
}

constexpr std::string_view kSinkSecrets[] = {"credential"};
constexpr std::string_view kProvidersPath = "/api/v1/assistant/providers";

// ---------------------------------------------------------------------------
// Argument checks the bodies make.

Status check_audit_object(const std::optional<std::string>& object) {
  if (!object) return ok_status();
  size_t slash = object->find('/');
  if (slash == 0 || slash == std::string::npos || slash + 1 == object->size() ||
      object->find('/', slash + 1) != std::string::npos)
    return usage_error(fmt::format("--object must be KIND/ID, got {}", qm::quoted(*object)));
  return ok_status();
}

Status check_rfc3339(const std::optional<std::string>& since) {
  if (!since || parse_rfc3339(*since).ok()) return ok_status();
  return usage_error(fmt::format("--since must be an RFC 3339 date-time, got {}", qm::quoted(*since)));
}

// ---------------------------------------------------------------------------
// Showing answers.

Json without_hidden(Json value, std::span<const std::string_view> hidden) {
  if (hidden.empty()) return value;
  std::vector<Json*> pending = {&value};
  while (!pending.empty()) {
    Json& current = *pending.back();
    pending.pop_back();
    if (current.is_object())
      for (std::string_view key : hidden) current.erase(std::string(key));
    if (current.is_object() || current.is_array())
      for (Json& member : current) pending.push_back(&member);
  }
  return value;
}

std::string field_label(std::string_view key) {
  std::string label(key);
  for (char& c : label)
    if (c == '_') c = ' ';
  return label;
}

bool is_object_list(const Json& value) {
  return value.is_array() && !value.empty() &&
         std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

std::string column_header(std::string_view key) { return ascii_upper(field_label(key)); }

}  // namespace

std::string detail_text(const Json& object, std::span<const ColumnSpec> item_columns) {
  if (!object.is_object()) return value_text(object) + "\n";
  std::vector<std::string> labels;
  labels.reserve(object.size());  // the pairs point into it
  FieldPairs pairs;
  for (const auto& [key, value] : object.items()) {
    if (is_object_list(value)) continue;
    labels.push_back(field_label(key));
    pairs.emplace_back(labels.back(), key.ends_with("_at") ? time_cell(object, key) : value_text(value));
  }
  std::string out = format_fields(pairs);
  for (const auto& [key, value] : object.items()) {
    if (!is_object_list(value)) continue;
    out += (out.empty() ? "" : "\n") + field_label(key) + ":\n";
    if (key == "items" && !item_columns.empty()) {
      out += table_from_items(value, item_columns);
      continue;
    }
    std::vector<std::string> keys;
    for (const Json& element : value)
      for (const auto& [member, ignored] : element.items())
        if (std::find(keys.begin(), keys.end(), member) == keys.end()) keys.push_back(member);
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> headers;
    for (const std::string& member : keys) headers.push_back(column_header(member));
    std::vector<ColumnSpec> specs;
    for (size_t i = 0; i < keys.size(); ++i) specs.push_back({headers[i], keys[i]});
    out += table_from_items(value, specs);
  }
  return out;
}

namespace {

ApiRequest build_request(const AdminCall& call) {
  ApiRequest request = request_new(call.method, call.path);
  if (call.json) request = request_json_body(std::move(request), *call.json);
  if (call.bytes) {
    request.body = *call.bytes;
    request = request_header(std::move(request), "content-type", "application/octet-stream");
  }
  return request;
}

Status show_operation(CommandContext& ctx, const AdminCall& call, const ApiResponse& response) {
  Json answer = decode_json_body(response.body);
  if (response.status != 202) return print_ok(ctx, answer, call.message);
  if (ctx.no_wait) {
    if (ctx.json) return print_json(ctx, answer);
    const Json* id = json_member(answer, "id");
    return print_line(ctx, id && id->is_string() ? id->get<std::string>() : value_text(id ? *id : Json()));
  }
  QM_TRY_ASSIGN(Json final_state, wait_for_operation(ctx, answer));
  if (text_member(final_state, "state") == "failed") {
    const Json* error = json_member(final_state, "error");
    const Json* detail = error ? json_member(*error, "detail") : nullptr;
    std::string reason =
        detail && detail->is_string() ? detail->get<std::string>() : (error ? error->dump() : std::string("no detail"));
    return Error::msg("operation failed: " + reason);
  }
  if (ctx.json) return print_json(ctx, final_state);
  return print_line(ctx, call.message);
}

Status perform(CommandContext& ctx, const AdminCall& call) {
  switch (call.view) {
    case View::List: {
      ListShape shape;
      if (!call.hidden.empty()) {
        shape.item = [&](Json& item) {
          item = without_hidden(std::move(item), call.hidden);
          return true;
        };
        shape.answer = [&](Json& answer) { answer = without_hidden(std::move(answer), call.hidden); };
      }
      return print_paged_list(ctx, call.path, call.columns, shape);
    }
    case View::Detail: {
      QM_TRY_ASSIGN(Json answer, api_get(ctx, call.path));
      answer = without_hidden(std::move(answer), call.hidden);
      if (ctx.json) return print_json(ctx, answer);
      return print_text(ctx, detail_text(answer, call.columns));
    }
    case View::Done: {
      QM_TRY_ASSIGN(Json answer, send_json(ctx, build_request(call)));
      answer = without_hidden(std::move(answer), call.hidden);
      std::string message = call.message;
      if (call.name_from_answer) message += " " + text_member(answer, "id");
      return print_ok(ctx, answer, message);
    }
    case View::Operation: {
      QM_TRY_ASSIGN(ApiResponse response, send_checked(ctx, build_request(call)));
      return show_operation(ctx, call, response);
    }
  }
  return ok_status();
}

}  // namespace

// ---------------------------------------------------------------------------
// The bodies: what each command sends and how it shows the answer.

Status run_user_list(CommandContext& ctx) { return perform(ctx, list(std::string(kMembers.path), kMemberColumns)); }
Status run_user_add(const user_cmd::Add& a, CommandContext& ctx) {
  return perform(ctx, change(ApiMethod::Post, std::string(kMembers.path), Json{{"username", a.username}},
                             "added member " + a.username));
}
Status run_user_disable(const user_cmd::Ref& a, CommandContext& ctx) {
  std::string name;
  QM_TRY_ASSIGN(std::string id, find_id(ctx, kMembers, a.user, Lookup::Write, &name));
  return perform(
      ctx, change(ApiMethod::Post, item_path(kMembers, id) + "/disable", std::nullopt, "disabled member " + name));
}
Status run_user_enable(const user_cmd::Ref& a, CommandContext& ctx) {
  std::string name;
  QM_TRY_ASSIGN(std::string id, find_id(ctx, kMembers, a.user, Lookup::Write, &name));
  return perform(ctx,
                 change(ApiMethod::Post, item_path(kMembers, id) + "/enable", std::nullopt, "enabled member " + name));
}

Status run_team_list(CommandContext& ctx) { return perform(ctx, list(std::string(kTeams.path), kTeamColumns)); }
Status run_team_show(const team_cmd::Ref& a, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string id, find_id(ctx, kTeams, a.team, Lookup::Read));
  return perform(ctx, detail(item_path(kTeams, id)));
}
Status run_team_create(const team_cmd::Create& a, CommandContext& ctx) {
  Json body{{"slug", a.slug}};
  if (a.display_name) body["display_name"] = *a.display_name;
  if (a.external_id) body["external_id"] = *a.external_id;
  return perform(ctx, change(ApiMethod::Post, std::string(kTeams.path), body, "created team " + a.slug));
}
Status run_team_update(const team_cmd::Update& a, CommandContext& ctx) {
  // An empty --display-name is a value to send; only a missing one is left out.
  Json body = Json::object();
  if (a.display_name) body["display_name"] = *a.display_name;
  if (a.external_id) body["external_id"] = *a.external_id;
  if (body.empty()) return usage_error("nothing to update: give --display-name or --external-id");
  std::string name;
  QM_TRY_ASSIGN(std::string id, find_id(ctx, kTeams, a.team, Lookup::Write, &name));
  return perform(ctx, change(ApiMethod::Patch, item_path(kTeams, id), body, "updated team " + name));
}
Status run_team_delete(const team_cmd::Ref& a, CommandContext& ctx) {
  std::string name;
  QM_TRY_ASSIGN(std::string id, find_id(ctx, kTeams, a.team, Lookup::Write, &name));
  return perform(ctx, change(ApiMethod::Delete, item_path(kTeams, id), std::nullopt, "deleted team " + name));
}
Status run_team_member_add(const team_cmd::Membership& a, CommandContext& ctx) {
  std::string team_name, user_name;
  QM_TRY_ASSIGN(std::string team, find_id(ctx, kTeams, a.team, Lookup::Write, &team_name));
  QM_TRY_ASSIGN(std::string user, find_id(ctx, kMembers, a.user, Lookup::Write, &user_name));
  return perform(ctx, change(ApiMethod::Post, item_path(kTeams, team) + "/members", Json{{"user_id", user}},
                             fmt::format("added {} to team {}", user_name, team_name)));
}
Status run_team_member_remove(const team_cmd::Membership& a, CommandContext& ctx) {
  std::string team_name, user_name;
  QM_TRY_ASSIGN(std::string team, find_id(ctx, kTeams, a.team, Lookup::Write, &team_name));
  QM_TRY_ASSIGN(std::string user, find_id(ctx, kMembers, a.user, Lookup::Write, &user_name));
  return perform(ctx, change(ApiMethod::Delete, item_path(kTeams, team) + "/members/" + encode_component(user),
                             std::nullopt, fmt::format("removed {} from team {}", user_name, team_name)));
}

Status run_role_binding_list(CommandContext& ctx) {
  return perform(ctx, list(std::string(kRoleBindings.path), kRoleBindingColumns));
}
Status run_role_binding_create(const role_binding_cmd::Create& a, CommandContext& ctx) {
  // A binding without a scope is refused, never widened to the whole tenant.
  Json scope;
  if (a.tenant) {
    scope = {{"tenant", true}};
  } else if (a.owner) {
    scope = {{"owner", *a.owner}};
  } else if (a.selector) {
    QM_TRY_ASSIGN(Selector selector, parse_selector_arg(*a.selector));
    scope = {{"selector", selector_to_value(selector)}};
  } else {
    return usage_error("give one of --tenant, --owner or --selector");
  }
  Json body{{"role", a.role}, {"scope", scope}};
  std::string subject;
  if (a.user) {
    QM_TRY_ASSIGN(body["user_id"], find_id(ctx, kMembers, *a.user, Lookup::Write, &subject));
  } else if (a.team) {
    QM_TRY_ASSIGN(body["team_id"], find_id(ctx, kTeams, *a.team, Lookup::Write, &subject));
  }
  return perform(ctx, change(ApiMethod::Post, std::string(kRoleBindings.path), body,
                             fmt::format("bound role {} to {}", a.role, subject)));
}
Status run_role_binding_delete(const admin_cmd::ById& a, CommandContext& ctx) {
  return perform(
      ctx, change(ApiMethod::Delete, item_path(kRoleBindings, a.id), std::nullopt, "deleted role binding " + a.id));
}

Status run_service_account_list(CommandContext& ctx) {
  return perform(ctx, list(std::string(kServiceAccounts.path), kServiceAccountColumns));
}
Status run_service_account_create(const service_account_cmd::Create& a, CommandContext& ctx) {
  Json body{{"name", a.name}};
  if (a.description) body["description"] = *a.description;
  if (a.owner) body["owner"] = *a.owner;
  return perform(
      ctx, change(ApiMethod::Post, std::string(kServiceAccounts.path), body, "created service account " + a.name));
}
Status run_service_account_delete(const service_account_cmd::Delete& a, CommandContext& ctx) {
  std::string name;
  QM_TRY_ASSIGN(std::string id, find_id(ctx, kServiceAccounts, a.account, Lookup::Write, &name));
  return perform(
      ctx, change(ApiMethod::Delete, item_path(kServiceAccounts, id), std::nullopt, "deleted service account " + name));
}

Status run_trust_anchor_list(CommandContext& ctx) {
  return perform(ctx, list(std::string(kTrustAnchors.path), kTrustAnchorColumns));
}
Status run_trust_anchor_create(const trust_anchor_cmd::Create& a, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string pem, read_text_file(ctx.start_dir / a.ca_file, FileKind::CaCertificate));
  Json body{{"name", a.name}, {"ca_pem", pem}};
  if (a.crl_url) body["crl_url"] = *a.crl_url;
  if (a.host_mapping) body["host_mapping"] = *a.host_mapping;
  return perform(ctx, change(ApiMethod::Post, std::string(kTrustAnchors.path), body, "created trust anchor " + a.name));
}
Status run_trust_anchor_delete(const admin_cmd::ById& a, CommandContext& ctx) {
  return perform(
      ctx, change(ApiMethod::Delete, item_path(kTrustAnchors, a.id), std::nullopt, "deleted trust anchor " + a.id));
}

Status run_zone_list(CommandContext& ctx) { return perform(ctx, list(std::string(kZones.path), kZoneColumns)); }
Status run_zone_create(const zone_cmd::Create& a, CommandContext& ctx) {
  QM_TRY_ASSIGN(auto labels, parse_key_value_pairs(a.labels));
  return perform(ctx, change(ApiMethod::Post, std::string(kZones.path), Json{{"cidr", a.cidr}, {"labels", labels}},
                             "created zone " + a.cidr));
}
Status run_zone_delete(const admin_cmd::ById& a, CommandContext& ctx) {
  return perform(ctx, change(ApiMethod::Delete, item_path(kZones, a.id), std::nullopt, "deleted zone " + a.id));
}

Status run_audit_events(const audit_cmd::Events& a, CommandContext& ctx) {
  QM_TRY(check_audit_object(a.object));
  QM_TRY(check_rfc3339(a.since));
  return perform(
      ctx, list(path_with_query("/api/v1/audit/events",
                                {{"object", a.object}, {"actor", a.actor}, {"since", a.since}, {"action", a.action}}),
                kAuditEventColumns));
}
Status run_audit_sink_list(CommandContext& ctx) {
  AdminCall call = list(std::string(kAuditSinks.path), kAuditSinkColumns);
  call.hidden = kSinkSecrets;
  return perform(ctx, call);
}
Status run_audit_sink_create(const admin_cmd::FromFile& a, CommandContext& ctx) {
  QM_TRY_ASSIGN(Json body, read_json_file(ctx.start_dir / a.file));
  AdminCall call = change(ApiMethod::Post, std::string(kAuditSinks.path), std::move(body), "created audit sink");
  call.hidden = kSinkSecrets;
  call.name_from_answer = true;
  return perform(ctx, call);
}
Status run_audit_sink_update(const audit_sink_cmd::Update& a, CommandContext& ctx) {
  QM_TRY_ASSIGN(Json body, read_json_file(ctx.start_dir / a.file));
  AdminCall call =
      change(ApiMethod::Patch, item_path(kAuditSinks, a.id), std::move(body), "updated audit sink " + a.id);
  call.hidden = kSinkSecrets;
  return perform(ctx, call);
}
Status run_audit_sink_delete(const admin_cmd::ById& a, CommandContext& ctx) {
  return perform(ctx,
                 change(ApiMethod::Delete, item_path(kAuditSinks, a.id), std::nullopt, "deleted audit sink " + a.id));
}

Status run_assistant_providers_get(CommandContext& ctx) {
  // One document ({"items": [...]}), not a paged list.
  AdminCall call = detail(std::string(kProvidersPath));
  call.columns = kProviderColumns;
  return perform(ctx, call);
}
Status run_assistant_providers_set(const admin_cmd::FromFile& a, CommandContext& ctx) {
  QM_TRY_ASSIGN(Json body, read_json_file(ctx.start_dir / a.file));
  const Json* items = json_member(body, "items");
  size_t count = items && items->is_array() ? items->size() : 0;
  return perform(ctx, change(ApiMethod::Put, std::string(kProvidersPath), std::move(body),
                             fmt::format("replaced the providers ({} provider(s))", count)));
}

Status run_tenant_show(CommandContext& ctx) { return perform(ctx, detail("/api/v1/tenant")); }

Status run_platform_tenant_list(CommandContext& ctx) {
  return perform(ctx, list(std::string(kPlatformTenants.path), kTenantColumns));
}
Status run_platform_tenant_show(const platform_tenant_cmd::Ref& a, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string id, find_id(ctx, kPlatformTenants, a.tenant, Lookup::Read));
  return perform(ctx, detail(item_path(kPlatformTenants, id)));
}
Status run_platform_tenant_update(const platform_tenant_cmd::Update& a, CommandContext& ctx) {
  QM_TRY_ASSIGN(Json body, read_json_file(ctx.start_dir / a.file));
  std::string name;
  QM_TRY_ASSIGN(std::string id, find_id(ctx, kPlatformTenants, a.tenant, Lookup::Write, &name));
  return perform(
      ctx, operation(ApiMethod::Patch, item_path(kPlatformTenants, id), std::move(body), "updated tenant " + name));
}
Status run_platform_tenant_delete(const platform_tenant_cmd::Ref& a, CommandContext& ctx) {
  std::string name;
  QM_TRY_ASSIGN(std::string id, find_id(ctx, kPlatformTenants, a.tenant, Lookup::Write, &name));
  return perform(ctx,
                 operation(ApiMethod::Delete, item_path(kPlatformTenants, id), std::nullopt, "deleted tenant " + name));
}
Status run_platform_catalog_import(const admin_cmd::FromFile& a, CommandContext& ctx) {
  std::filesystem::path file = ctx.start_dir / a.file;
  Result<std::string> bytes = read_file(file, FileKind::CatalogBundle);
  if (!bytes.ok()) return io_error_with_path(a.file, bytes.error());
  AdminCall call = operation(ApiMethod::Post, "/api/v1/platform/catalog/bundles", std::nullopt,
                             "imported catalog bundle " + a.file.filename().string());
  call.bytes = std::move(*bytes);
  return perform(ctx, call);
}
Status run_platform_audit(const platform_cmd::Audit& a, CommandContext& ctx) {
  return perform(ctx,
                 list(path_with_query("/api/v1/platform/audit/events", {{"tenant", a.tenant}, {"action", a.action}}),
                      kPlatformAuditColumns));
}

}  // namespace qm
