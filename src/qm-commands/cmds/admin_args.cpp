#include "qm-commands/cmds/admin_args.h"

#include <tuple>

#include "qm-commands/cli.h"

namespace qm {

namespace {

// A command below a top-level group that itself holds subcommands: one is
// required, and given nothing it prints its help as an error.
Command& group_command(Command& parent, std::string name) {
  Command& cmd = parent.subcommand(std::move(name));
  cmd.subcommand_required().help_on_empty();
  return cmd;
}

// A leaf with one required positional text and nothing else.
void define_one_positional(Command& cmd, std::string group, std::string id) {
  cmd.group(std::move(group), {id});
  cmd.positional(std::move(id)).required();
}

}  // namespace

// ---------------------------------------------------------------------------
// user, team

void define_user_commands(Command& cmd) {
  cmd.subcommand("list").about("Tenant members");
  define_one_positional(cmd.subcommand("add").about("Add a local user as a member"), "Add", "username");
  define_one_positional(cmd.subcommand("disable").about("Disable a member"), "Disable", "user");
  define_one_positional(cmd.subcommand("enable").about("Enable a member"), "Enable", "user");
}

Result<UserCommand> extract_user_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return UserCommand{user_cmd::List{}};
  if (sub->name == "add") {
    QM_TRY_ASSIGN(std::string username, m.required_text("username"));
    return UserCommand{user_cmd::Add{std::move(username)}};
  }
  if (sub->name == "disable") {
    QM_TRY_ASSIGN(std::string user, m.required_text("user"));
    return UserCommand{user_cmd::Disable{std::move(user)}};
  }
  if (sub->name == "enable") {
    QM_TRY_ASSIGN(std::string user, m.required_text("user"));
    return UserCommand{user_cmd::Enable{std::move(user)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_team_member_commands(Command& cmd) {
  for (auto [name, about, group] :
       {std::tuple{"add", "Add a member", "Add"}, std::tuple{"remove", "Remove a member", "Remove"}}) {
    Command& sub = cmd.subcommand(name).about(about);
    sub.group(group, {"team", "user"});
    sub.positional("team").required();
    sub.positional("user").required();
  }
}

Result<TeamMemberCommand> extract_team_member_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "add" || sub->name == "remove") {
    QM_TRY_ASSIGN(std::string team, m.required_text("team"));
    QM_TRY_ASSIGN(std::string user, m.required_text("user"));
    if (sub->name == "add") return TeamMemberCommand{team_member_cmd::Add{std::move(team), std::move(user)}};
    return TeamMemberCommand{team_member_cmd::Remove{std::move(team), std::move(user)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_team_commands(Command& cmd) {
  cmd.subcommand("list").about("Teams");
  define_one_positional(cmd.subcommand("show").about("A team with its members"), "Show", "team");

  Command& create = cmd.subcommand("create").about("Create a team");
  create.group("Create", {"slug", "display_name", "external_id"});
  create.positional("slug").required();
  create.option("display_name");
  create.option("external_id");

  Command& update = cmd.subcommand("update").about("Update a team");
  update.group("Update", {"team", "display_name", "external_id"});
  update.positional("team").required();
  update.option("display_name");
  update.option("external_id");

  define_one_positional(cmd.subcommand("delete").about("Delete a team"), "Delete", "team");

  Command& member = group_command(cmd, "member");
  define_team_member_commands(member);
  member.about("Team members");
}

Result<TeamCommand> extract_team_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return TeamCommand{team_cmd::List{}};
  if (sub->name == "show") {
    QM_TRY_ASSIGN(std::string team, m.required_text("team"));
    return TeamCommand{team_cmd::Show{std::move(team)}};
  }
  if (sub->name == "create") {
    QM_TRY_ASSIGN(std::string slug, m.required_text("slug"));
    return TeamCommand{team_cmd::Create{std::move(slug), m.get_text("display_name"), m.get_text("external_id")}};
  }
  if (sub->name == "update") {
    QM_TRY_ASSIGN(std::string team, m.required_text("team"));
    return TeamCommand{team_cmd::Update{std::move(team), m.get_text("display_name"), m.get_text("external_id")}};
  }
  if (sub->name == "delete") {
    QM_TRY_ASSIGN(std::string team, m.required_text("team"));
    return TeamCommand{team_cmd::Delete{std::move(team)}};
  }
  if (sub->name == "member") {
    QM_TRY_ASSIGN(TeamMemberCommand command, extract_team_member_command(m));
    return TeamCommand{team_cmd::Member{std::move(command)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

// ---------------------------------------------------------------------------
// role-binding, service-account

void define_role_binding_commands(Command& cmd) {
  cmd.subcommand("list").about("Role bindings");

  Command& create = cmd.subcommand("create").about("Bind a role");
  create.group("Create", {"user", "team", "role", "tenant", "owner", "selector"});
  // Both subject options are required, and either one excuses the other:
  // exactly one must be given.
  create.option("user").required().group("subject");
  create.option("team").required().group("subject");
  create.option("role").required();
  create.flag("tenant").group("scope");
  create.option("owner").group("scope");
  create.option("selector").group("scope");

  define_one_positional(cmd.subcommand("delete").about("Delete a role binding"), "Delete", "id");
}

Result<RoleBindingCommand> extract_role_binding_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return RoleBindingCommand{role_binding_cmd::List{}};
  if (sub->name == "create") {
    role_binding_cmd::Create create;
    create.user = m.get_text("user");
    create.team = m.get_text("team");
    QM_TRY_ASSIGN(create.role, m.required_text("role"));
    QM_TRY_ASSIGN(create.tenant, m.get_flag("tenant"));
    create.owner = m.get_text("owner");
    create.selector = m.get_text("selector");
    return RoleBindingCommand{std::move(create)};
  }
  if (sub->name == "delete") {
    QM_TRY_ASSIGN(std::string id, m.required_text("id"));
    return RoleBindingCommand{role_binding_cmd::Delete{std::move(id)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_service_account_commands(Command& cmd) {
  cmd.subcommand("list").about("Service accounts");

  Command& create = cmd.subcommand("create").about("Create a service account");
  create.group("Create", {"name", "description", "owner"});
  create.positional("name").required();
  create.option("description");
  create.option("owner");

  define_one_positional(cmd.subcommand("delete").about("Delete a service account"), "Delete", "account");
}

Result<ServiceAccountCommand> extract_service_account_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return ServiceAccountCommand{service_account_cmd::List{}};
  if (sub->name == "create") {
    QM_TRY_ASSIGN(std::string name, m.required_text("name"));
    return ServiceAccountCommand{
        service_account_cmd::Create{std::move(name), m.get_text("description"), m.get_text("owner")}};
  }
  if (sub->name == "delete") {
    QM_TRY_ASSIGN(std::string account, m.required_text("account"));
    return ServiceAccountCommand{service_account_cmd::Delete{std::move(account)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

// ---------------------------------------------------------------------------
// token, enrollment-token

void define_token_commands(Command& cmd) {
  cmd.subcommand("list").about("API tokens");

  Command& create = cmd.subcommand("create").about("Create a token; prints it once");
  create.group("Create", {"name", "service_account", "roles", "expires"});
  create.positional("name").required();
  create.option("service_account").help("Owner service account (default: yourself)");
  create.option("roles").long_name("role").multiple();
  create.option("expires").help("Expiry (RFC 3339)");

  define_one_positional(cmd.subcommand("revoke").about("Revoke a token"), "Revoke", "id");
}

Result<TokenCommand> extract_token_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return TokenCommand{token_cmd::List{}};
  if (sub->name == "create") {
    QM_TRY_ASSIGN(std::string name, m.required_text("name"));
    return TokenCommand{
        token_cmd::Create{std::move(name), m.get_text("service_account"), m.get_texts("roles"), m.get_text("expires")}};
  }
  if (sub->name == "revoke") {
    QM_TRY_ASSIGN(std::string id, m.required_text("id"));
    return TokenCommand{token_cmd::Revoke{std::move(id)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_enrollment_token_commands(Command& cmd) {
  cmd.subcommand("list").about("Enrollment tokens");

  Command& create = cmd.subcommand("create").about("Create an enrollment token; prints it and install snippets once");
  create.group("Create", {"name", "kind", "labels", "host_kind", "mode", "requires_approval", "max_uses", "expires"});
  create.positional("name").required();
  create.option("kind").value_enum(agent_kind_value_names()).required();
  create.option("labels").long_name("label").multiple().help("KEY=VALUE enrollment labels");
  create.option("host_kind");
  create.option("mode").help("enroll or class");
  create.flag("requires_approval");
  create.option("max_uses").u64();
  create.option("expires");

  define_one_positional(cmd.subcommand("revoke").about("Revoke an enrollment token"), "Revoke", "id");
}

Result<EnrollmentTokenCommand> extract_enrollment_token_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return EnrollmentTokenCommand{enrollment_token_cmd::List{}};
  if (sub->name == "create") {
    enrollment_token_cmd::Create create;
    QM_TRY_ASSIGN(create.name, m.required_text("name"));
    QM_TRY_ASSIGN(create.kind, m.required_enum<AgentKind>("kind"));
    create.labels = m.get_texts("labels");
    create.host_kind = m.get_text("host_kind");
    create.mode = m.get_text("mode");
    QM_TRY_ASSIGN(create.requires_approval, m.get_flag("requires_approval"));
    create.max_uses = m.get_u64("max_uses");
    create.expires = m.get_text("expires");
    return EnrollmentTokenCommand{std::move(create)};
  }
  if (sub->name == "revoke") {
    QM_TRY_ASSIGN(std::string id, m.required_text("id"));
    return EnrollmentTokenCommand{enrollment_token_cmd::Revoke{std::move(id)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

// ---------------------------------------------------------------------------
// trust-anchor, zone

void define_trust_anchor_commands(Command& cmd) {
  cmd.subcommand("list").about("Trust anchors");

  Command& create = cmd.subcommand("create").about("Add a trust anchor");
  create.group("Create", {"name", "ca_file", "crl_url", "host_mapping"});
  create.positional("name").required();
  create.option("ca_file").path().required().help("CA certificate(s), PEM");
  create.option("crl_url");
  create.option("host_mapping");

  define_one_positional(cmd.subcommand("delete").about("Delete a trust anchor"), "Delete", "id");
}

Result<TrustAnchorCommand> extract_trust_anchor_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return TrustAnchorCommand{trust_anchor_cmd::List{}};
  if (sub->name == "create") {
    QM_TRY_ASSIGN(std::string name, m.required_text("name"));
    QM_TRY_ASSIGN(std::filesystem::path ca_file, m.required_path("ca_file"));
    return TrustAnchorCommand{trust_anchor_cmd::Create{std::move(name), std::move(ca_file), m.get_text("crl_url"),
                                                       m.get_text("host_mapping")}};
  }
  if (sub->name == "delete") {
    QM_TRY_ASSIGN(std::string id, m.required_text("id"));
    return TrustAnchorCommand{trust_anchor_cmd::Delete{std::move(id)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_zone_commands(Command& cmd) {
  cmd.subcommand("list").about("Network zones");

  Command& create = cmd.subcommand("create").about("Create a zone: CIDR KEY=VALUE\u2026");
  create.group("Create", {"cidr", "labels"});
  create.positional("cidr").required();
  create.positional("labels").required().multiple();

  define_one_positional(cmd.subcommand("delete").about("Delete a zone"), "Delete", "id");
}

Result<ZoneCommand> extract_zone_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return ZoneCommand{zone_cmd::List{}};
  if (sub->name == "create") {
    QM_TRY_ASSIGN(std::string cidr, m.required_text("cidr"));
    return ZoneCommand{zone_cmd::Create{std::move(cidr), m.get_texts("labels")}};
  }
  if (sub->name == "delete") {
    QM_TRY_ASSIGN(std::string id, m.required_text("id"));
    return ZoneCommand{zone_cmd::Delete{std::move(id)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

// ---------------------------------------------------------------------------
// audit

void define_audit_sink_commands(Command& cmd) {
  cmd.subcommand("list").about("Audit sinks");

  Command& create =
      cmd.subcommand("create").about("Create a sink from a JSON file (kind, config, credential, start_after_seq)");
  create.group("Create", {"file"});
  create.positional("file").path().required();

  Command& update = cmd.subcommand("update").about("Update a sink from a JSON file");
  update.group("Update", {"id", "file"});
  update.positional("id").required();
  update.positional("file").path().required();

  define_one_positional(cmd.subcommand("delete").about("Delete a sink"), "Delete", "id");
}

Result<AuditSinkCommand> extract_audit_sink_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return AuditSinkCommand{audit_sink_cmd::List{}};
  if (sub->name == "create") {
    QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
    return AuditSinkCommand{audit_sink_cmd::Create{std::move(file)}};
  }
  if (sub->name == "update") {
    QM_TRY_ASSIGN(std::string id, m.required_text("id"));
    QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
    return AuditSinkCommand{audit_sink_cmd::Update{std::move(id), std::move(file)}};
  }
  if (sub->name == "delete") {
    QM_TRY_ASSIGN(std::string id, m.required_text("id"));
    return AuditSinkCommand{audit_sink_cmd::Delete{std::move(id)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_audit_commands(Command& cmd) {
  Command& events = cmd.subcommand("events").about("Audit events");
  events.group("Events", {"object", "actor", "since", "action"});
  events.option("object").help("KIND/ID");
  events.option("actor");
  events.option("since").help("RFC 3339");
  events.option("action");

  Command& sink = group_command(cmd, "sink");
  define_audit_sink_commands(sink);
  sink.about("Audit sinks");
}

Result<AuditCommand> extract_audit_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "events") {
    return AuditCommand{
        audit_cmd::Events{m.get_text("object"), m.get_text("actor"), m.get_text("since"), m.get_text("action")}};
  }
  if (sub->name == "sink") {
    QM_TRY_ASSIGN(AuditSinkCommand command, extract_audit_sink_command(m));
    return AuditCommand{audit_cmd::Sink{std::move(command)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

// ---------------------------------------------------------------------------
// assistant, tenant, platform

void define_assistant_providers_commands(Command& cmd) {
  cmd.subcommand("get").about("The providers");
  Command& set = cmd.subcommand("set").about("Replace the provider list from a JSON file ({\"items\": [...]})");
  set.group("Set", {"file"});
  set.positional("file").path().required();
}

Result<AssistantProvidersCommand> extract_assistant_providers_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  if (sub->name == "get") return AssistantProvidersCommand{assistant_providers_cmd::Get{}};
  if (sub->name == "set") {
    QM_TRY_ASSIGN(std::filesystem::path file, sub->matches->required_path("file"));
    return AssistantProvidersCommand{assistant_providers_cmd::Set{std::move(file)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_assistant_commands(Command& cmd) {
  Command& providers = group_command(cmd, "providers");
  define_assistant_providers_commands(providers);
  providers.about("LLM providers");
}

Result<AssistantCommand> extract_assistant_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  if (sub->name == "providers") {
    QM_TRY_ASSIGN(AssistantProvidersCommand command, extract_assistant_providers_command(*sub->matches));
    return AssistantCommand{assistant_cmd::Providers{std::move(command)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

Result<TenantCommand> extract_tenant_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  if (sub->name == "show") return TenantCommand{tenant_cmd::Show{}};
  return unrecognized_subcommand_error(sub->name);
}

void define_platform_tenant_commands(Command& cmd) {
  cmd.subcommand("list").about("Tenants");
  define_one_positional(cmd.subcommand("show").about("A tenant"), "Show", "tenant");

  Command& update = cmd.subcommand("update").about("Update a tenant (JSON patch body from a file)");
  update.group("Update", {"tenant", "file"});
  update.positional("tenant").required();
  update.positional("file").path().required();

  define_one_positional(cmd.subcommand("delete").about("Delete a tenant"), "Delete", "tenant");
}

Result<PlatformTenantCommand> extract_platform_tenant_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return PlatformTenantCommand{platform_tenant_cmd::List{}};
  if (sub->name == "show") {
    QM_TRY_ASSIGN(std::string tenant, m.required_text("tenant"));
    return PlatformTenantCommand{platform_tenant_cmd::Show{std::move(tenant)}};
  }
  if (sub->name == "update") {
    QM_TRY_ASSIGN(std::string tenant, m.required_text("tenant"));
    QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
    return PlatformTenantCommand{platform_tenant_cmd::Update{std::move(tenant), std::move(file)}};
  }
  if (sub->name == "delete") {
    QM_TRY_ASSIGN(std::string tenant, m.required_text("tenant"));
    return PlatformTenantCommand{platform_tenant_cmd::Delete{std::move(tenant)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_platform_catalog_commands(Command& cmd) {
  Command& import = cmd.subcommand("import").about("Import a signed catalog bundle");
  import.group("Import", {"file"});
  import.positional("file").path().required();
}

Result<PlatformCatalogCommand> extract_platform_catalog_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  if (sub->name == "import") {
    QM_TRY_ASSIGN(std::filesystem::path file, sub->matches->required_path("file"));
    return PlatformCatalogCommand{platform_catalog_cmd::Import{std::move(file)}};
  }
  return unrecognized_subcommand_error(sub->name);
}

void define_platform_commands(Command& cmd) {
  Command& tenant = group_command(cmd, "tenant");
  define_platform_tenant_commands(tenant);
  tenant.about("Tenants");

  Command& catalog = group_command(cmd, "catalog");
  define_platform_catalog_commands(catalog);
  catalog.about("Catalog bundles");

  Command& audit = cmd.subcommand("audit").about("Platform audit events");
  audit.group("Audit", {"tenant", "action"});
  audit.option("tenant");
  audit.option("action");
}

Result<PlatformCommand> extract_platform_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "tenant") {
    QM_TRY_ASSIGN(PlatformTenantCommand command, extract_platform_tenant_command(m));
    return PlatformCommand{platform_cmd::Tenant{std::move(command)}};
  }
  if (sub->name == "catalog") {
    QM_TRY_ASSIGN(PlatformCatalogCommand command, extract_platform_catalog_command(m));
    return PlatformCommand{platform_cmd::Catalog{std::move(command)}};
  }
  if (sub->name == "audit") return PlatformCommand{platform_cmd::Audit{m.get_text("tenant"), m.get_text("action")}};
  return unrecognized_subcommand_error(sub->name);
}

}  // namespace qm
