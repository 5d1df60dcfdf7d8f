// The administration and platform commands: user, team, role-binding,
// service-account, token, enrollment-token, trust-anchor, zone, audit,
// assistant, tenant, platform.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/admin.h"
#include "qm-commands/cmds/tokens.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

// ---------------------------------------------------------------------------
// user, team

void bind_team_create(ArgBinder<team_cmd::Create>& b) {
  b.group("Create");
  b.positional("slug", &team_cmd::Create::slug).required();
  b.option("display_name", &team_cmd::Create::display_name);
  b.option("external_id", &team_cmd::Create::external_id);
}

void bind_team_update(ArgBinder<team_cmd::Update>& b) {
  b.group("Update");
  b.positional("team", &team_cmd::Update::team).required();
  b.option("display_name", &team_cmd::Update::display_name);
  b.option("external_id", &team_cmd::Update::external_id);
}

template <ArgText Group>
void bind_team_membership(ArgBinder<team_cmd::Membership>& b) {
  b.group(Group.text);
  b.positional("team", &team_cmd::Membership::team).required();
  b.positional("user", &team_cmd::Membership::user).required();
}

// ---------------------------------------------------------------------------
// role-binding, service-account

void bind_role_binding_create(ArgBinder<role_binding_cmd::Create>& b) {
  using O = role_binding_cmd::Create;
  b.group("Create");
  // Both subject options are required, and either one excuses the other:
  // exactly one must be given.
  b.option("user", &O::user).required().group("subject");
  b.option("team", &O::team).required().group("subject");
  b.option("role", &O::role).required();
  b.flag("tenant", &O::tenant).group("scope");
  b.option("owner", &O::owner).group("scope");
  b.option("selector", &O::selector).group("scope");
}

void bind_service_account_create(ArgBinder<service_account_cmd::Create>& b) {
  using O = service_account_cmd::Create;
  b.group("Create");
  b.positional("name", &O::name).required();
  b.option("description", &O::description);
  b.option("owner", &O::owner);
}

// ---------------------------------------------------------------------------
// token, enrollment-token

void bind_token_create(ArgBinder<token_cmd::Create>& b) {
  using O = token_cmd::Create;
  b.group("Create");
  b.positional("name", &O::name).required();
  b.option("service_account", &O::service_account).help("Owner service account (default: yourself)");
  b.option("roles", &O::roles).long_name("role");
  b.option("expires", &O::expires).help("Expiry (RFC 3339)");
}

void bind_enrollment_token_create(ArgBinder<enrollment_token_cmd::Create>& b) {
  using O = enrollment_token_cmd::Create;
  b.group("Create");
  b.positional("name", &O::name).required();
  b.option("kind", &O::kind).value_enum(agent_kind_value_names()).required();
  b.option("labels", &O::labels).long_name("label").help("KEY=VALUE enrollment labels");
  b.option("host_kind", &O::host_kind);
  b.option("mode", &O::mode).help("enroll or class");
  b.flag("requires_approval", &O::requires_approval);
  b.option("max_uses", &O::max_uses);
  b.option("expires", &O::expires);
}

// ---------------------------------------------------------------------------
// trust-anchor, zone

void bind_trust_anchor_create(ArgBinder<trust_anchor_cmd::Create>& b) {
  using O = trust_anchor_cmd::Create;
  b.group("Create");
  b.positional("name", &O::name).required();
  b.option("ca_file", &O::ca_file).required().help("CA certificate(s), PEM");
  b.option("crl_url", &O::crl_url);
  b.option("host_mapping", &O::host_mapping);
}

void bind_zone_create(ArgBinder<zone_cmd::Create>& b) {
  b.group("Create");
  b.positional("cidr", &zone_cmd::Create::cidr).required();
  b.positional("labels", &zone_cmd::Create::labels).required();
}

// ---------------------------------------------------------------------------
// audit, platform

void bind_audit_events(ArgBinder<audit_cmd::Events>& b) {
  using O = audit_cmd::Events;
  b.group("Events");
  b.option("object", &O::object).help("KIND/ID");
  b.option("actor", &O::actor);
  b.option("since", &O::since).help("RFC 3339");
  b.option("action", &O::action);
}

void bind_audit_sink_update(ArgBinder<audit_sink_cmd::Update>& b) {
  b.group("Update");
  b.positional("id", &audit_sink_cmd::Update::id).required();
  b.positional("file", &audit_sink_cmd::Update::file).required();
}

void bind_platform_tenant_update(ArgBinder<platform_tenant_cmd::Update>& b) {
  b.group("Update");
  b.positional("tenant", &platform_tenant_cmd::Update::tenant).required();
  b.positional("file", &platform_tenant_cmd::Update::file).required();
}

void bind_platform_audit(ArgBinder<platform_cmd::Audit>& b) {
  b.group("Audit");
  b.option("tenant", &platform_cmd::Audit::tenant);
  b.option("action", &platform_cmd::Audit::action);
}

constexpr CommandRow kRows[] = {
    group_row("user", "Tenant members"),
    {"user list", E::RemoteRead, "Tenant members", no_args, body<run_user_list>},
    {"user add", E::RemoteWrite, "Add a local user as a member",
     bound<bind_one_positional<"Add", "username", &user_cmd::Add::username>>, body<run_user_add>},
    {"user disable", E::RemoteWrite, "Disable a member",
     bound<bind_one_positional<"Disable", "user", &user_cmd::Ref::user>>, body<run_user_disable>},
    {"user enable", E::RemoteWrite, "Enable a member",
     bound<bind_one_positional<"Enable", "user", &user_cmd::Ref::user>>, body<run_user_enable>},

    group_row("team", "Teams"),
    {"team list", E::RemoteRead, "Teams", no_args, body<run_team_list>},
    {"team show", E::RemoteRead, "A team with its members",
     bound<bind_one_positional<"Show", "team", &team_cmd::Ref::team>>, body<run_team_show>},
    {"team create", E::RemoteWrite, "Create a team", bound<bind_team_create>, body<run_team_create>},
    {"team update", E::RemoteWrite, "Update a team", bound<bind_team_update>, body<run_team_update>},
    {"team delete", E::RemoteWrite, "Delete a team", bound<bind_one_positional<"Delete", "team", &team_cmd::Ref::team>>,
     body<run_team_delete>},
    group_row("team member", "Team members"),
    {"team member add", E::RemoteWrite, "Add a member", bound<bind_team_membership<"Add">>, body<run_team_member_add>},
    {"team member remove", E::RemoteWrite, "Remove a member", bound<bind_team_membership<"Remove">>,
     body<run_team_member_remove>},

    group_row("role-binding", "Role bindings"),
    {"role-binding list", E::RemoteRead, "Role bindings", no_args, body<run_role_binding_list>},
    {"role-binding create", E::RemoteWrite, "Bind a role", bound<bind_role_binding_create>,
     body<run_role_binding_create>},
    {"role-binding delete", E::RemoteWrite, "Delete a role binding",
     bound<bind_one_positional<"Delete", "id", &admin_cmd::ById::id>>, body<run_role_binding_delete>},

    group_row("service-account", "Service accounts"),
    {"service-account list", E::RemoteRead, "Service accounts", no_args, body<run_service_account_list>},
    {"service-account create", E::RemoteWrite, "Create a service account", bound<bind_service_account_create>,
     body<run_service_account_create>},
    {"service-account delete", E::RemoteWrite, "Delete a service account",
     bound<bind_one_positional<"Delete", "account", &service_account_cmd::Delete::account>>,
     body<run_service_account_delete>},

    group_row("token", "API tokens"),
    {"token list", E::RemoteRead, "API tokens", no_args, body<run_token_list>},
    {"token create", E::RemoteWrite, "Create a token; prints it once", bound<bind_token_create>,
     body<run_token_create>},
    {"token revoke", E::RemoteWrite, "Revoke a token", bound<bind_one_positional<"Revoke", "id", &admin_cmd::ById::id>>,
     body<run_token_revoke>},

    group_row("enrollment-token", "Enrollment tokens"),
    {"enrollment-token list", E::RemoteRead, "Enrollment tokens", no_args, body<run_enrollment_token_list>},
    {"enrollment-token create", E::RemoteWrite, "Create an enrollment token; prints it and install snippets once",
     bound<bind_enrollment_token_create>, body<run_enrollment_token_create>},
    {"enrollment-token revoke", E::RemoteWrite, "Revoke an enrollment token",
     bound<bind_one_positional<"Revoke", "id", &admin_cmd::ById::id>>, body<run_enrollment_token_revoke>},

    group_row("trust-anchor", "Trust anchors"),
    {"trust-anchor list", E::RemoteRead, "Trust anchors", no_args, body<run_trust_anchor_list>},
    {"trust-anchor create", E::RemoteWrite, "Add a trust anchor", bound<bind_trust_anchor_create>,
     body<run_trust_anchor_create>},
    {"trust-anchor delete", E::RemoteWrite, "Delete a trust anchor",
     bound<bind_one_positional<"Delete", "id", &admin_cmd::ById::id>>, body<run_trust_anchor_delete>},

    group_row("zone", "Network zones"),
    {"zone list", E::RemoteRead, "Network zones", no_args, body<run_zone_list>},
    {"zone create", E::RemoteWrite, "Create a zone: CIDR KEY=VALUE\u2026", bound<bind_zone_create>,
     body<run_zone_create>},
    {"zone delete", E::RemoteWrite, "Delete a zone", bound<bind_one_positional<"Delete", "id", &admin_cmd::ById::id>>,
     body<run_zone_delete>},

    group_row("audit", "Audit chain and export"),
    {"audit events", E::RemoteRead, "Audit events", bound<bind_audit_events>, body<run_audit_events>},
    group_row("audit sink", "Audit sinks"),
    {"audit sink list", E::RemoteRead, "Audit sinks", no_args, body<run_audit_sink_list>},
    {"audit sink create", E::RemoteWrite, "Create a sink from a JSON file (kind, config, credential, start_after_seq)",
     bound<bind_one_positional<"Create", "file", &admin_cmd::FromFile::file>>, body<run_audit_sink_create>},
    {"audit sink update", E::RemoteWrite, "Update a sink from a JSON file", bound<bind_audit_sink_update>,
     body<run_audit_sink_update>},
    {"audit sink delete", E::RemoteWrite, "Delete a sink",
     bound<bind_one_positional<"Delete", "id", &admin_cmd::ById::id>>, body<run_audit_sink_delete>},

    group_row("assistant", "Assistant settings"),
    group_row("assistant providers", "LLM providers"),
    {"assistant providers get", E::RemoteRead, "The providers", no_args, body<run_assistant_providers_get>},
    {"assistant providers set", E::RemoteWrite, "Replace the provider list from a JSON file ({\"items\": [...]})",
     bound<bind_one_positional<"Set", "file", &admin_cmd::FromFile::file>>, body<run_assistant_providers_set>},

    group_row("tenant", "The tenant"),
    {"tenant show", E::RemoteRead, "Limits and usage", no_args, body<run_tenant_show>},

    group_row("platform", "Platform administration (platform admins)"),
    group_row("platform tenant", "Tenants"),
    {"platform tenant list", E::RemoteRead, "Tenants", no_args, body<run_platform_tenant_list>},
    {"platform tenant show", E::RemoteRead, "A tenant",
     bound<bind_one_positional<"Show", "tenant", &platform_tenant_cmd::Ref::tenant>>, body<run_platform_tenant_show>},
    {"platform tenant update", E::RemoteWrite, "Update a tenant (JSON patch body from a file)",
     bound<bind_platform_tenant_update>, body<run_platform_tenant_update>},
    {"platform tenant delete", E::RemoteWrite, "Delete a tenant",
     bound<bind_one_positional<"Delete", "tenant", &platform_tenant_cmd::Ref::tenant>>,
     body<run_platform_tenant_delete>},
    group_row("platform catalog", "Catalog bundles"),
    {"platform catalog import", E::RemoteWrite, "Import a signed catalog bundle",
     bound<bind_one_positional<"Import", "file", &admin_cmd::FromFile::file>>, body<run_platform_catalog_import>},
    {"platform audit", E::RemoteRead, "Platform audit events", bound<bind_platform_audit>, body<run_platform_audit>},
};

}  // namespace

std::span<const CommandRow> admin_commands() { return kRows; }

}  // namespace qm
