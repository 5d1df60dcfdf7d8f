// The administration and platform commands: user, team, role-binding,
// service-account, token, enrollment-token, trust-anchor, zone, audit,
// assistant, tenant, platform.
#include <algorithm>
#include <cstddef>

#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/admin.h"
#include "qm-commands/cmds/admin_args.h"
#include "qm-commands/cmds/tokens.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

// An argument id or group name as a template argument.
template <size_t N>
struct Name {
  char text[N];
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// A leaf with one required positional text and nothing else.
template <Name Group, Name Id>
void define_one_positional(Command& cmd) {
  cmd.group(Group.text, {Id.text});
  cmd.positional(Id.text).required();
}

template <class Value, Name Id>
Result<Value> extract_one_positional(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string text, m.required_text(Id.text));
  return Value{std::move(text)};
}

// ---------------------------------------------------------------------------
// team

template <Name Group>
void define_team_member(Command& cmd) {
  cmd.group(Group.text, {"team", "user"});
  cmd.positional("team").required();
  cmd.positional("user").required();
}

template <class Value>
Result<Value> extract_team_member(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string team, m.required_text("team"));
  QM_TRY_ASSIGN(std::string user, m.required_text("user"));
  return Value{std::move(team), std::move(user)};
}

void define_team_create(Command& cmd) {
  cmd.group("Create", {"slug", "display_name", "external_id"});
  cmd.positional("slug").required();
  cmd.option("display_name");
  cmd.option("external_id");
}

Result<team_cmd::Create> extract_team_create(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string slug, m.required_text("slug"));
  return team_cmd::Create{std::move(slug), m.get_text("display_name"), m.get_text("external_id")};
}

void define_team_update(Command& cmd) {
  cmd.group("Update", {"team", "display_name", "external_id"});
  cmd.positional("team").required();
  cmd.option("display_name");
  cmd.option("external_id");
}

Result<team_cmd::Update> extract_team_update(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string team, m.required_text("team"));
  return team_cmd::Update{std::move(team), m.get_text("display_name"), m.get_text("external_id")};
}

// ---------------------------------------------------------------------------
// role-binding, service-account

void define_role_binding_create(Command& cmd) {
  cmd.group("Create", {"user", "team", "role", "tenant", "owner", "selector"});
  // Both subject options are required, and either one excuses the other:
  // exactly one must be given.
  cmd.option("user").required().group("subject");
  cmd.option("team").required().group("subject");
  cmd.option("role").required();
  cmd.flag("tenant").group("scope");
  cmd.option("owner").group("scope");
  cmd.option("selector").group("scope");
}

Result<role_binding_cmd::Create> extract_role_binding_create(const ArgMatches& m) {
  role_binding_cmd::Create create;
  create.user = m.get_text("user");
  create.team = m.get_text("team");
  QM_TRY_ASSIGN(create.role, m.required_text("role"));
  QM_TRY_ASSIGN(create.tenant, m.get_flag("tenant"));
  create.owner = m.get_text("owner");
  create.selector = m.get_text("selector");
  return create;
}

void define_service_account_create(Command& cmd) {
  cmd.group("Create", {"name", "description", "owner"});
  cmd.positional("name").required();
  cmd.option("description");
  cmd.option("owner");
}

Result<service_account_cmd::Create> extract_service_account_create(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string name, m.required_text("name"));
  return service_account_cmd::Create{std::move(name), m.get_text("description"), m.get_text("owner")};
}

// ---------------------------------------------------------------------------
// token, enrollment-token

void define_token_create(Command& cmd) {
  cmd.group("Create", {"name", "service_account", "roles", "expires"});
  cmd.positional("name").required();
  cmd.option("service_account").help("Owner service account (default: yourself)");
  cmd.option("roles").long_name("role").multiple();
  cmd.option("expires").help("Expiry (RFC 3339)");
}

Result<token_cmd::Create> extract_token_create(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string name, m.required_text("name"));
  return token_cmd::Create{std::move(name), m.get_text("service_account"), m.get_texts("roles"), m.get_text("expires")};
}

void define_enrollment_token_create(Command& cmd) {
  cmd.group("Create", {"name", "kind", "labels", "host_kind", "mode", "requires_approval", "max_uses", "expires"});
  cmd.positional("name").required();
  cmd.option("kind").value_enum(agent_kind_value_names()).required();
  cmd.option("labels").long_name("label").multiple().help("KEY=VALUE enrollment labels");
  cmd.option("host_kind");
  cmd.option("mode").help("enroll or class");
  cmd.flag("requires_approval");
  cmd.option("max_uses").u64();
  cmd.option("expires");
}

Result<enrollment_token_cmd::Create> extract_enrollment_token_create(const ArgMatches& m) {
  enrollment_token_cmd::Create create;
  QM_TRY_ASSIGN(create.name, m.required_text("name"));
  QM_TRY_ASSIGN(create.kind, m.required_enum<AgentKind>("kind"));
  create.labels = m.get_texts("labels");
  create.host_kind = m.get_text("host_kind");
  create.mode = m.get_text("mode");
  QM_TRY_ASSIGN(create.requires_approval, m.get_flag("requires_approval"));
  create.max_uses = m.get_u64("max_uses");
  create.expires = m.get_text("expires");
  return create;
}

// ---------------------------------------------------------------------------
// trust-anchor, zone

void define_trust_anchor_create(Command& cmd) {
  cmd.group("Create", {"name", "ca_file", "crl_url", "host_mapping"});
  cmd.positional("name").required();
  cmd.option("ca_file").path().required().help("CA certificate(s), PEM");
  cmd.option("crl_url");
  cmd.option("host_mapping");
}

Result<trust_anchor_cmd::Create> extract_trust_anchor_create(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string name, m.required_text("name"));
  QM_TRY_ASSIGN(std::filesystem::path ca_file, m.required_path("ca_file"));
  return trust_anchor_cmd::Create{std::move(name), std::move(ca_file), m.get_text("crl_url"),
                                  m.get_text("host_mapping")};
}

void define_zone_create(Command& cmd) {
  cmd.group("Create", {"cidr", "labels"});
  cmd.positional("cidr").required();
  cmd.positional("labels").required().multiple();
}

Result<zone_cmd::Create> extract_zone_create(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string cidr, m.required_text("cidr"));
  return zone_cmd::Create{std::move(cidr), m.get_texts("labels")};
}

// ---------------------------------------------------------------------------
// audit

void define_audit_events(Command& cmd) {
  cmd.group("Events", {"object", "actor", "since", "action"});
  cmd.option("object").help("KIND/ID");
  cmd.option("actor");
  cmd.option("since").help("RFC 3339");
  cmd.option("action");
}

Result<audit_cmd::Events> extract_audit_events(const ArgMatches& m) {
  return audit_cmd::Events{m.get_text("object"), m.get_text("actor"), m.get_text("since"), m.get_text("action")};
}

// A positional JSON file, the only argument.
template <Name Group>
void define_file(Command& cmd) {
  cmd.group(Group.text, {"file"});
  cmd.positional("file").path().required();
}

template <class Value>
Result<Value> extract_file(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
  return Value{std::move(file)};
}

void define_audit_sink_update(Command& cmd) {
  cmd.group("Update", {"id", "file"});
  cmd.positional("id").required();
  cmd.positional("file").path().required();
}

Result<audit_sink_cmd::Update> extract_audit_sink_update(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string id, m.required_text("id"));
  QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
  return audit_sink_cmd::Update{std::move(id), std::move(file)};
}

// ---------------------------------------------------------------------------
// platform

void define_platform_tenant_update(Command& cmd) {
  cmd.group("Update", {"tenant", "file"});
  cmd.positional("tenant").required();
  cmd.positional("file").path().required();
}

Result<platform_tenant_cmd::Update> extract_platform_tenant_update(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string tenant, m.required_text("tenant"));
  QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
  return platform_tenant_cmd::Update{std::move(tenant), std::move(file)};
}

void define_platform_audit(Command& cmd) {
  cmd.group("Audit", {"tenant", "action"});
  cmd.option("tenant");
  cmd.option("action");
}

Result<platform_cmd::Audit> extract_platform_audit(const ArgMatches& m) {
  return platform_cmd::Audit{m.get_text("tenant"), m.get_text("action")};
}

constexpr CommandRow kRows[] = {
    group_row("user", "Tenant members"),
    {"user list", E::RemoteRead, "Tenant members", args_of<nullptr, no_arguments<user_cmd::List>>,
     body<run_admin<user_cmd::List>>},
    {"user add", E::RemoteWrite, "Add a local user as a member",
     args_of<define_one_positional<"Add", "username">, extract_one_positional<user_cmd::Add, "username">>,
     body<run_admin<user_cmd::Add>>},
    {"user disable", E::RemoteWrite, "Disable a member",
     args_of<define_one_positional<"Disable", "user">, extract_one_positional<user_cmd::Disable, "user">>,
     body<run_admin<user_cmd::Disable>>},
    {"user enable", E::RemoteWrite, "Enable a member",
     args_of<define_one_positional<"Enable", "user">, extract_one_positional<user_cmd::Enable, "user">>,
     body<run_admin<user_cmd::Enable>>},

    group_row("team", "Teams"),
    {"team list", E::RemoteRead, "Teams", args_of<nullptr, no_arguments<team_cmd::List>>,
     body<run_admin<team_cmd::List>>},
    {"team show", E::RemoteRead, "A team with its members",
     args_of<define_one_positional<"Show", "team">, extract_one_positional<team_cmd::Show, "team">>,
     body<run_admin<team_cmd::Show>>},
    {"team create", E::RemoteWrite, "Create a team", args_of<define_team_create, extract_team_create>,
     body<run_admin<team_cmd::Create>>},
    {"team update", E::RemoteWrite, "Update a team", args_of<define_team_update, extract_team_update>,
     body<run_admin<team_cmd::Update>>},
    {"team delete", E::RemoteWrite, "Delete a team",
     args_of<define_one_positional<"Delete", "team">, extract_one_positional<team_cmd::Delete, "team">>,
     body<run_admin<team_cmd::Delete>>},
    group_row("team member", "Team members"),
    {"team member add", E::RemoteWrite, "Add a member",
     args_of<define_team_member<"Add">, extract_team_member<team_member_cmd::Add>>,
     body<run_admin<team_member_cmd::Add>>},
    {"team member remove", E::RemoteWrite, "Remove a member",
     args_of<define_team_member<"Remove">, extract_team_member<team_member_cmd::Remove>>,
     body<run_admin<team_member_cmd::Remove>>},

    group_row("role-binding", "Role bindings"),
    {"role-binding list", E::RemoteRead, "Role bindings", args_of<nullptr, no_arguments<role_binding_cmd::List>>,
     body<run_admin<role_binding_cmd::List>>},
    {"role-binding create", E::RemoteWrite, "Bind a role",
     args_of<define_role_binding_create, extract_role_binding_create>, body<run_admin<role_binding_cmd::Create>>},
    {"role-binding delete", E::RemoteWrite, "Delete a role binding",
     args_of<define_one_positional<"Delete", "id">, extract_one_positional<role_binding_cmd::Delete, "id">>,
     body<run_admin<role_binding_cmd::Delete>>},

    group_row("service-account", "Service accounts"),
    {"service-account list", E::RemoteRead, "Service accounts",
     args_of<nullptr, no_arguments<service_account_cmd::List>>, body<run_admin<service_account_cmd::List>>},
    {"service-account create", E::RemoteWrite, "Create a service account",
     args_of<define_service_account_create, extract_service_account_create>,
     body<run_admin<service_account_cmd::Create>>},
    {"service-account delete", E::RemoteWrite, "Delete a service account",
     args_of<define_one_positional<"Delete", "account">,
             extract_one_positional<service_account_cmd::Delete, "account">>,
     body<run_admin<service_account_cmd::Delete>>},

    group_row("token", "API tokens"),
    {"token list", E::RemoteRead, "API tokens", args_of<nullptr, no_arguments<token_cmd::List>>, body<run_token_list>},
    {"token create", E::RemoteWrite, "Create a token; prints it once",
     args_of<define_token_create, extract_token_create>, body<run_token_create>},
    {"token revoke", E::RemoteWrite, "Revoke a token",
     args_of<define_one_positional<"Revoke", "id">, extract_one_positional<token_cmd::Revoke, "id">>,
     body<run_token_revoke>},

    group_row("enrollment-token", "Enrollment tokens"),
    {"enrollment-token list", E::RemoteRead, "Enrollment tokens",
     args_of<nullptr, no_arguments<enrollment_token_cmd::List>>, body<run_enrollment_token_list>},
    {"enrollment-token create", E::RemoteWrite, "Create an enrollment token; prints it and install snippets once",
     args_of<define_enrollment_token_create, extract_enrollment_token_create>, body<run_enrollment_token_create>},
    {"enrollment-token revoke", E::RemoteWrite, "Revoke an enrollment token",
     args_of<define_one_positional<"Revoke", "id">, extract_one_positional<enrollment_token_cmd::Revoke, "id">>,
     body<run_enrollment_token_revoke>},

    group_row("trust-anchor", "Trust anchors"),
    {"trust-anchor list", E::RemoteRead, "Trust anchors", args_of<nullptr, no_arguments<trust_anchor_cmd::List>>,
     body<run_admin<trust_anchor_cmd::List>>},
    {"trust-anchor create", E::RemoteWrite, "Add a trust anchor",
     args_of<define_trust_anchor_create, extract_trust_anchor_create>, body<run_admin<trust_anchor_cmd::Create>>},
    {"trust-anchor delete", E::RemoteWrite, "Delete a trust anchor",
     args_of<define_one_positional<"Delete", "id">, extract_one_positional<trust_anchor_cmd::Delete, "id">>,
     body<run_admin<trust_anchor_cmd::Delete>>},

    group_row("zone", "Network zones"),
    {"zone list", E::RemoteRead, "Network zones", args_of<nullptr, no_arguments<zone_cmd::List>>,
     body<run_admin<zone_cmd::List>>},
    {"zone create", E::RemoteWrite, "Create a zone: CIDR KEY=VALUE\u2026",
     args_of<define_zone_create, extract_zone_create>, body<run_admin<zone_cmd::Create>>},
    {"zone delete", E::RemoteWrite, "Delete a zone",
     args_of<define_one_positional<"Delete", "id">, extract_one_positional<zone_cmd::Delete, "id">>,
     body<run_admin<zone_cmd::Delete>>},

    group_row("audit", "Audit chain and export"),
    {"audit events", E::RemoteRead, "Audit events", args_of<define_audit_events, extract_audit_events>,
     body<run_admin<audit_cmd::Events>>},
    group_row("audit sink", "Audit sinks"),
    {"audit sink list", E::RemoteRead, "Audit sinks", args_of<nullptr, no_arguments<audit_sink_cmd::List>>,
     body<run_admin<audit_sink_cmd::List>>},
    {"audit sink create", E::RemoteWrite, "Create a sink from a JSON file (kind, config, credential, start_after_seq)",
     args_of<define_file<"Create">, extract_file<audit_sink_cmd::Create>>, body<run_admin<audit_sink_cmd::Create>>},
    {"audit sink update", E::RemoteWrite, "Update a sink from a JSON file",
     args_of<define_audit_sink_update, extract_audit_sink_update>, body<run_admin<audit_sink_cmd::Update>>},
    {"audit sink delete", E::RemoteWrite, "Delete a sink",
     args_of<define_one_positional<"Delete", "id">, extract_one_positional<audit_sink_cmd::Delete, "id">>,
     body<run_admin<audit_sink_cmd::Delete>>},

    group_row("assistant", "Assistant settings"),
    group_row("assistant providers", "LLM providers"),
    {"assistant providers get", E::RemoteRead, "The providers",
     args_of<nullptr, no_arguments<assistant_providers_cmd::Get>>, body<run_admin<assistant_providers_cmd::Get>>},
    {"assistant providers set", E::RemoteWrite, "Replace the provider list from a JSON file ({\"items\": [...]})",
     args_of<define_file<"Set">, extract_file<assistant_providers_cmd::Set>>,
     body<run_admin<assistant_providers_cmd::Set>>},

    group_row("tenant", "The tenant"),
    {"tenant show", E::RemoteRead, "Limits and usage", args_of<nullptr, no_arguments<tenant_cmd::Show>>,
     body<run_admin<tenant_cmd::Show>>},

    group_row("platform", "Platform administration (platform admins)"),
    group_row("platform tenant", "Tenants"),
    {"platform tenant list", E::RemoteRead, "Tenants", args_of<nullptr, no_arguments<platform_tenant_cmd::List>>,
     body<run_admin<platform_tenant_cmd::List>>},
    {"platform tenant show", E::RemoteRead, "A tenant",
     args_of<define_one_positional<"Show", "tenant">, extract_one_positional<platform_tenant_cmd::Show, "tenant">>,
     body<run_admin<platform_tenant_cmd::Show>>},
    {"platform tenant update", E::RemoteWrite, "Update a tenant (JSON patch body from a file)",
     args_of<define_platform_tenant_update, extract_platform_tenant_update>,
     body<run_admin<platform_tenant_cmd::Update>>},
    {"platform tenant delete", E::RemoteWrite, "Delete a tenant",
     args_of<define_one_positional<"Delete", "tenant">, extract_one_positional<platform_tenant_cmd::Delete, "tenant">>,
     body<run_admin<platform_tenant_cmd::Delete>>},
    group_row("platform catalog", "Catalog bundles"),
    {"platform catalog import", E::RemoteWrite, "Import a signed catalog bundle",
     args_of<define_file<"Import">, extract_file<platform_catalog_cmd::Import>>,
     body<run_admin<platform_catalog_cmd::Import>>},
    {"platform audit", E::RemoteRead, "Platform audit events", args_of<define_platform_audit, extract_platform_audit>,
     body<run_admin<platform_cmd::Audit>>},
};

}  // namespace

std::span<const CommandRow> admin_commands() { return kRows; }

}  // namespace qm
