#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/admin_args.h"

namespace qm {
namespace {

using args_test::J;
using args_test::tag;
using args_test::text;

template <class... T>
J describe(const std::variant<T...>& v);

J describe(const user_cmd::List&) { return tag("List"); }
J describe(const user_cmd::Add& v) { return tag("Add", {{"username", v.username}}); }
J describe(const user_cmd::Disable& v) { return tag("Disable", {{"user", v.user}}); }
J describe(const user_cmd::Enable& v) { return tag("Enable", {{"user", v.user}}); }

J describe(const team_member_cmd::Add& v) { return tag("Add", {{"team", v.team}, {"user", v.user}}); }
J describe(const team_member_cmd::Remove& v) { return tag("Remove", {{"team", v.team}, {"user", v.user}}); }
J describe(const team_cmd::List&) { return tag("List"); }
J describe(const team_cmd::Show& v) { return tag("Show", {{"team", v.team}}); }
J describe(const team_cmd::Create& v) {
  return tag("Create",
             {{"slug", v.slug}, {"display_name", text(v.display_name)}, {"external_id", text(v.external_id)}});
}
J describe(const team_cmd::Update& v) {
  return tag("Update",
             {{"team", v.team}, {"display_name", text(v.display_name)}, {"external_id", text(v.external_id)}});
}
J describe(const team_cmd::Delete& v) { return tag("Delete", {{"team", v.team}}); }
J describe(const team_cmd::Member& v) { return tag("Member", describe(v.command)); }

J describe(const role_binding_cmd::List&) { return tag("List"); }
J describe(const role_binding_cmd::Create& v) {
  return tag("Create", {{"user", text(v.user)},
                        {"team", text(v.team)},
                        {"role", v.role},
                        {"tenant", v.tenant},
                        {"owner", text(v.owner)},
                        {"selector", text(v.selector)}});
}
J describe(const role_binding_cmd::Delete& v) { return tag("Delete", {{"id", v.id}}); }

J describe(const service_account_cmd::List&) { return tag("List"); }
J describe(const service_account_cmd::Create& v) {
  return tag("Create", {{"name", v.name}, {"description", text(v.description)}, {"owner", text(v.owner)}});
}
J describe(const service_account_cmd::Delete& v) { return tag("Delete", {{"account", v.account}}); }

J describe(const token_cmd::List&) { return tag("List"); }
J describe(const token_cmd::Create& v) {
  return tag("Create", {{"name", v.name},
                        {"service_account", text(v.service_account)},
                        {"roles", text(v.roles)},
                        {"expires", text(v.expires)}});
}
J describe(const token_cmd::Revoke& v) { return tag("Revoke", {{"id", v.id}}); }

J describe(const enrollment_token_cmd::List&) { return tag("List"); }
J describe(const enrollment_token_cmd::Create& v) {
  return tag("Create", {{"name", v.name},
                        {"kind", text(v.kind)},
                        {"labels", text(v.labels)},
                        {"host_kind", text(v.host_kind)},
                        {"mode", text(v.mode)},
                        {"requires_approval", v.requires_approval},
                        {"max_uses", v.max_uses ? J(*v.max_uses) : J(nullptr)},
                        {"expires", text(v.expires)}});
}
J describe(const enrollment_token_cmd::Revoke& v) { return tag("Revoke", {{"id", v.id}}); }

J describe(const trust_anchor_cmd::List&) { return tag("List"); }
J describe(const trust_anchor_cmd::Create& v) {
  return tag("Create", {{"name", v.name},
                        {"ca_file", text(v.ca_file)},
                        {"crl_url", text(v.crl_url)},
                        {"host_mapping", text(v.host_mapping)}});
}
J describe(const trust_anchor_cmd::Delete& v) { return tag("Delete", {{"id", v.id}}); }

J describe(const zone_cmd::List&) { return tag("List"); }
J describe(const zone_cmd::Create& v) { return tag("Create", {{"cidr", v.cidr}, {"labels", text(v.labels)}}); }
J describe(const zone_cmd::Delete& v) { return tag("Delete", {{"id", v.id}}); }

J describe(const audit_sink_cmd::List&) { return tag("List"); }
J describe(const audit_sink_cmd::Create& v) { return tag("Create", {{"file", text(v.file)}}); }
J describe(const audit_sink_cmd::Update& v) { return tag("Update", {{"id", v.id}, {"file", text(v.file)}}); }
J describe(const audit_sink_cmd::Delete& v) { return tag("Delete", {{"id", v.id}}); }
J describe(const audit_cmd::Events& v) {
  return tag(
      "Events",
      {{"object", text(v.object)}, {"actor", text(v.actor)}, {"since", text(v.since)}, {"action", text(v.action)}});
}
J describe(const audit_cmd::Sink& v) { return tag("Sink", describe(v.command)); }

J describe(const assistant_providers_cmd::Get&) { return tag("Get"); }
J describe(const assistant_providers_cmd::Set& v) { return tag("Set", {{"file", text(v.file)}}); }
J describe(const assistant_cmd::Providers& v) { return tag("Providers", describe(v.command)); }

J describe(const tenant_cmd::Show&) { return tag("Show"); }

J describe(const platform_tenant_cmd::List&) { return tag("List"); }
J describe(const platform_tenant_cmd::Show& v) { return tag("Show", {{"tenant", v.tenant}}); }
J describe(const platform_tenant_cmd::Update& v) {
  return tag("Update", {{"tenant", v.tenant}, {"file", text(v.file)}});
}
J describe(const platform_tenant_cmd::Delete& v) { return tag("Delete", {{"tenant", v.tenant}}); }
J describe(const platform_catalog_cmd::Import& v) { return tag("Import", {{"file", text(v.file)}}); }
J describe(const platform_cmd::Tenant& v) { return tag("Tenant", describe(v.command)); }
J describe(const platform_cmd::Catalog& v) { return tag("Catalog", describe(v.command)); }
J describe(const platform_cmd::Audit& v) {
  return tag("Audit", {{"tenant", text(v.tenant)}, {"action", text(v.action)}});
}

template <class... T>
J describe(const std::variant<T...>& v) {
  return std::visit([](const auto& x) { return describe(x); }, v);
}

// A command's options in the shape of the administration tree: the options
// of a nested group's command inside that group's value.
template <class T>
J describe_nested(const T& v) {
  if constexpr (std::is_constructible_v<TeamMemberCommand, T>) {
    return describe(team_cmd::Member{TeamMemberCommand{v}});
  } else if constexpr (std::is_constructible_v<AuditSinkCommand, T>) {
    return describe(audit_cmd::Sink{AuditSinkCommand{v}});
  } else if constexpr (std::is_constructible_v<AssistantProvidersCommand, T>) {
    return describe(assistant_cmd::Providers{AssistantProvidersCommand{v}});
  } else if constexpr (std::is_constructible_v<PlatformTenantCommand, T>) {
    return describe(platform_cmd::Tenant{PlatformTenantCommand{v}});
  } else if constexpr (std::is_constructible_v<PlatformCatalogCommand, T>) {
    return describe(platform_cmd::Catalog{PlatformCatalogCommand{v}});
  } else {
    return describe(v);
  }
}

// The payload of an administration command; "other" for any other command.
std::string payload(const std::vector<std::string>& args) {
  auto outcome = args_test::parse(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return "refused: " + exit->text;
  return args_test::show_options<
      user_cmd::List, user_cmd::Add, user_cmd::Disable, user_cmd::Enable, team_cmd::List, team_cmd::Show,
      team_cmd::Create, team_cmd::Update, team_cmd::Delete, team_member_cmd::Add, team_member_cmd::Remove,
      role_binding_cmd::List, role_binding_cmd::Create, role_binding_cmd::Delete, service_account_cmd::List,
      service_account_cmd::Create, service_account_cmd::Delete, token_cmd::List, token_cmd::Create, token_cmd::Revoke,
      enrollment_token_cmd::List, enrollment_token_cmd::Create, enrollment_token_cmd::Revoke, trust_anchor_cmd::List,
      trust_anchor_cmd::Create, trust_anchor_cmd::Delete, zone_cmd::List, zone_cmd::Create, zone_cmd::Delete,
      audit_cmd::Events, audit_sink_cmd::List, audit_sink_cmd::Create, audit_sink_cmd::Update, audit_sink_cmd::Delete,
      assistant_providers_cmd::Get, assistant_providers_cmd::Set, tenant_cmd::Show, platform_tenant_cmd::List,
      platform_tenant_cmd::Show, platform_tenant_cmd::Update, platform_tenant_cmd::Delete, platform_catalog_cmd::Import,
      platform_cmd::Audit>(std::get<Cli>(outcome), [](const auto& v) { return describe_nested(v).dump(); });
}

class AdminArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

void expect_payloads(const std::vector<args_test::PayloadCase>& cases) { args_test::expect_payloads(payload, cases); }

TEST_F(AdminArgsTest, UsersAndTeams) {
  expect_payloads({
      {{"user", "list"}, R"j({"List":{}})j"},
      {{"user", "add", "alice"}, R"j({"Add":{"username":"alice"}})j"},
      {{"user", "disable", "u-1"}, R"j({"Disable":{"user":"u-1"}})j"},
      {{"user", "enable", "Alice Smith"}, R"j({"Enable":{"user":"Alice Smith"}})j"},
      {{"team", "list"}, R"j({"List":{}})j"},
      {{"team", "show", "sre"}, R"j({"Show":{"team":"sre"}})j"},
      {{"team", "show", "--", "-x"}, R"j({"Show":{"team":"-x"}})j"},
      {{"team", "show", "-"}, R"j({"Show":{"team":"-"}})j"},
      {{"team", "create", "sre"}, R"j({"Create":{"slug":"sre","display_name":null,"external_id":null}})j"},
      {{"team", "create", "sre", "--display-name", "Site Reliability", "--external-id", "g-7"},
       R"j({"Create":{"slug":"sre","display_name":"Site Reliability","external_id":"g-7"}})j"},
      {{"team", "update", "T"}, R"j({"Update":{"team":"T","display_name":null,"external_id":null}})j"},
      // Present and empty differs from left out.
      {{"team", "update", "T", "--display-name", ""},
       R"j({"Update":{"team":"T","display_name":"","external_id":null}})j"},
      {{"team", "delete", "T"}, R"j({"Delete":{"team":"T"}})j"},
      {{"team", "member", "add", "T", "U"}, R"j({"Member":{"Add":{"team":"T","user":"U"}}})j"},
      {{"team", "member", "remove", "sre", "bob@example.com"},
       R"j({"Member":{"Remove":{"team":"sre","user":"bob@example.com"}}})j"},
  });
}

TEST_F(AdminArgsTest, RoleBindingsAndServiceAccounts) {
  expect_payloads({
      {{"role-binding", "list"}, R"j({"List":{}})j"},
      {{"role-binding", "create", "--user", "u", "--role", "admin", "--tenant"},
       R"j({"Create":{"user":"u","team":null,"role":"admin","tenant":true,"owner":null,"selector":null}})j"},
      {{"role-binding", "create", "--team", "t", "--role", "r", "--owner", "o"},
       R"j({"Create":{"user":null,"team":"t","role":"r","tenant":false,"owner":"o","selector":null}})j"},
      {{"role-binding", "create", "--role", "r", "--team", "t", "--selector", "stage in (prod, qa),!old"},
       R"j({"Create":{"user":null,"team":"t","role":"r","tenant":false,"owner":null,"selector":"stage in (prod, qa),!old"}})j"},
      // No scope is accepted here; the command body refuses it.
      {{"role-binding", "create", "--user", "u", "--role", "r"},
       R"j({"Create":{"user":"u","team":null,"role":"r","tenant":false,"owner":null,"selector":null}})j"},
      {{"role-binding", "delete", "rb-1"}, R"j({"Delete":{"id":"rb-1"}})j"},
      {{"service-account", "list"}, R"j({"List":{}})j"},
      {{"service-account", "create", "ci"}, R"j({"Create":{"name":"ci","description":null,"owner":null}})j"},
      {{"service-account", "create", "ci", "--description", "", "--owner", ""},
       R"j({"Create":{"name":"ci","description":"","owner":""}})j"},
      {{"service-account", "delete", "ci"}, R"j({"Delete":{"account":"ci"}})j"},
  });
}

TEST_F(AdminArgsTest, Tokens) {
  expect_payloads({
      {{"token", "list"}, R"j({"List":{}})j"},
      {{"token", "create", "n"}, R"j({"Create":{"name":"n","service_account":null,"roles":[],"expires":null}})j"},
      {{"token", "create", "n", "--role", "a", "--role", "a"},
       R"j({"Create":{"name":"n","service_account":null,"roles":["a","a"],"expires":null}})j"},
      {{"token", "create", "--role", "a", "n", "--role", "b,c", "--service-account", "ci", "--expires",
        "2030-01-01T00:00:00Z"},
       R"j({"Create":{"name":"n","service_account":"ci","roles":["a","b,c"],"expires":"2030-01-01T00:00:00Z"}})j"},
      {{"token", "revoke", "t-1"}, R"j({"Revoke":{"id":"t-1"}})j"},
      {{"enrollment-token", "list"}, R"j({"List":{}})j"},
      {{"enrollment-token", "create", "n", "--kind", "vector"},
       R"j({"Create":{"name":"n","kind":"vector","labels":[],"host_kind":null,"mode":null,"requires_approval":false,"max_uses":null,"expires":null}})j"},
      {{"enrollment-token",
        "create",
        "n",
        "--kind",
        "telegraf",
        "--label",
        "a=1",
        "--label",
        "a=2",
        "--label",
        "nolabel",
        "--host-kind",
        "vm",
        "--mode",
        "sideways",
        "--requires-approval",
        "--max-uses",
        "0",
        "--expires",
        "soon"},
       R"j({"Create":{"name":"n","kind":"telegraf","labels":["a=1","a=2","nolabel"],"host_kind":"vm","mode":"sideways","requires_approval":true,"max_uses":0,"expires":"soon"}})j"},
      // The flag takes no value: the following word is the name.
      {{"enrollment-token", "create", "--kind", "elastic-agent", "--requires-approval", "n", "--max-uses",
        "18446744073709551615"},
       R"j({"Create":{"name":"n","kind":"elastic-agent","labels":[],"host_kind":null,"mode":null,"requires_approval":true,"max_uses":18446744073709551615,"expires":null}})j"},
      {{"enrollment-token", "revoke", "e-1"}, R"j({"Revoke":{"id":"e-1"}})j"},
  });
}

TEST_F(AdminArgsTest, TrustAnchorsZonesAndAudit) {
  expect_payloads({
      {{"trust-anchor", "list"}, R"j({"List":{}})j"},
      {{"trust-anchor", "create", "corp", "--ca-file", "certs/ca.pem"},
       R"j({"Create":{"name":"corp","ca_file":"certs/ca.pem","crl_url":null,"host_mapping":null}})j"},
      {{"trust-anchor", "create", "--ca-file", "ca.pem", "corp", "--crl-url", "http://crl.example/ca.crl",
        "--host-mapping", "cn"},
       R"j({"Create":{"name":"corp","ca_file":"ca.pem","crl_url":"http://crl.example/ca.crl","host_mapping":"cn"}})j"},
      {{"trust-anchor", "delete", "ta-1"}, R"j({"Delete":{"id":"ta-1"}})j"},
      {{"zone", "list"}, R"j({"List":{}})j"},
      {{"zone", "create", "10.0.0.0/8", "site=a", "rack", "site=b"},
       R"j({"Create":{"cidr":"10.0.0.0/8","labels":["site=a","rack","site=b"]}})j"},
      {{"zone", "delete", "z-1"}, R"j({"Delete":{"id":"z-1"}})j"},
      {{"audit", "events"}, R"j({"Events":{"object":null,"actor":null,"since":null,"action":null}})j"},
      {{"audit", "events", "--object", "no-slash", "--actor", "bob", "--since", "last week", "--action", "merge"},
       R"j({"Events":{"object":"no-slash","actor":"bob","since":"last week","action":"merge"}})j"},
      {{"audit", "sink", "list"}, R"j({"Sink":{"List":{}}})j"},
      {{"audit", "sink", "create", "sink.json"}, R"j({"Sink":{"Create":{"file":"sink.json"}}})j"},
      {{"audit", "sink", "update", "", "s.json"}, R"j({"Sink":{"Update":{"id":"","file":"s.json"}}})j"},
      {{"audit", "sink", "delete", "s-1"}, R"j({"Sink":{"Delete":{"id":"s-1"}}})j"},
  });
}

TEST_F(AdminArgsTest, AssistantTenantAndPlatform) {
  expect_payloads({
      {{"assistant", "providers", "get"}, R"j({"Providers":{"Get":{}}})j"},
      {{"assistant", "providers", "set", "p/providers.json"}, R"j({"Providers":{"Set":{"file":"p/providers.json"}}})j"},
      {{"tenant", "show"}, R"j({"Show":{}})j"},
      {{"platform", "tenant", "list"}, R"j({"Tenant":{"List":{}}})j"},
      {{"platform", "tenant", "show", "acme"}, R"j({"Tenant":{"Show":{"tenant":"acme"}}})j"},
      {{"platform", "tenant", "update", "acme", "patch.json"},
       R"j({"Tenant":{"Update":{"tenant":"acme","file":"patch.json"}}})j"},
      {{"platform", "tenant", "delete", "acme"}, R"j({"Tenant":{"Delete":{"tenant":"acme"}}})j"},
      {{"platform", "catalog", "import", "bundle.tar"}, R"j({"Catalog":{"Import":{"file":"bundle.tar"}}})j"},
      {{"platform", "audit"}, R"j({"Audit":{"tenant":null,"action":null}})j"},
      {{"platform", "audit", "--action", "a"}, R"j({"Audit":{"tenant":null,"action":"a"}})j"},
      {{"platform", "audit", "--tenant", "acme", "--action", "delete"},
       R"j({"Audit":{"tenant":"acme","action":"delete"}})j"},
  });
}

TEST_F(AdminArgsTest, ParserRefusals) {
  const std::string kinds = "[possible values: telegraf, elastic-agent, quillmarsh-agent, vector]";
  const std::vector<args_test::Refusal> cases = {
      {{"user", "add"}, "error: the following required arguments were not provided:\n  <USERNAME>"},
      {{"user", "list", "extra"}, "error: unexpected argument 'extra' found"},
      {{"user", "disable", "-x"}, "error: unexpected argument '-x' found"},
      {{"team", "member", "add", "T"}, "error: the following required arguments were not provided:\n  <USER>"},
      {{"team", "show", "T", "--display-name", "x"}, "error: unexpected argument '--display-name' found"},
      {{"team", "create", "s", "--display-name", "a", "--display-name", "b"},
       "error: the argument '--display-name <DISPLAY_NAME>' cannot be used multiple times"},
      {{"team", "update", "T", "--external-id", "a", "--external-id", "b"},
       "error: the argument '--external-id <EXTERNAL_ID>' cannot be used multiple times"},
      {{"team", "list", "x"}, "error: unexpected argument 'x' found"},
      {{"role-binding", "create", "--role", "r"},
       "error: the following required arguments were not provided:\n  --user <USER>\n  --team <TEAM>\n"},
      {{"role-binding", "create", "--user", "u", "--team", "t", "--role", "r"},
       "error: the argument '--team <TEAM>' cannot be used with '--user <USER>'"},
      {{"role-binding", "create", "--user", "u", "--role", "r", "--tenant", "--owner", "o"},
       "error: the argument '--owner <OWNER>' cannot be used with '--tenant'"},
      {{"role-binding", "create", "--user", "u", "--role", "r", "--owner", "o", "--selector", "s"},
       "error: the argument '--selector <SELECTOR>' cannot be used with '--owner <OWNER>'"},
      {{"role-binding", "create", "--user", "u", "--role", "r", "--tenant", "--owner", "o", "--selector", "s"},
       "error: the argument '--owner <OWNER>' cannot be used with '--tenant'"},
      {{"role-binding", "create", "--user", "u", "--tenant"},
       "error: the following required arguments were not provided:\n  --role <ROLE>\n"},
      {{"role-binding", "delete"}, "error: the following required arguments were not provided:\n  <ID>"},
      {{"role-binding", "list", "x"}, "error: unexpected argument 'x' found"},
      {{"service-account", "create"}, "error: the following required arguments were not provided:\n  <NAME>"},
      {{"service-account", "delete"}, "error: the following required arguments were not provided:\n  <ACCOUNT>"},
      {{"token", "revoke"}, "error: the following required arguments were not provided:\n  <ID>"},
      {{"token", "create", "--role", "a", "n", "m"}, "error: unexpected argument 'm' found"},
      {{"enrollment-token", "create", "n"},
       "error: the following required arguments were not provided:\n  --kind <KIND>\n"},
      {{"enrollment-token", "create", "n", "--label", "a=1", "--host-kind", "vm", "--mode", "enroll",
        "--requires-approval", "--max-uses", "3", "--expires", "x"},
       "error: the following required arguments were not provided:\n  --kind <KIND>\n"},
      {{"enrollment-token", "create", "n", "--kind", "Vector"},
       "error: invalid value 'Vector' for '--kind <KIND>'",
       kinds},
      {{"enrollment-token", "create", "n", "--kind", "helper"},
       "error: invalid value 'helper' for '--kind <KIND>'",
       kinds},
      {{"enrollment-token", "create", "n", "--kind", "vector", "--max-uses", "-1"},
       "error: ",
       "'--max-uses <MAX_USES>'"},
      {{"enrollment-token", "create", "n", "--kind", "vector", "--max-uses=-1"},
       "error: invalid value '-1' for '--max-uses <MAX_USES>'"},
      {{"enrollment-token", "create", "n", "--kind", "vector", "--max-uses", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '--max-uses <MAX_USES>'"},
      {{"enrollment-token", "create", "n", "--kind", "vector", "--max-uses", "x"},
       "error: invalid value 'x' for '--max-uses <MAX_USES>'"},
      {{"trust-anchor", "create", "corp"},
       "error: the following required arguments were not provided:\n  --ca-file <CA_FILE>\n"},
      {{"trust-anchor", "create", "corp", "--ca-file", ""}, "error: invalid value '' for '--ca-file <CA_FILE>'"},
      {{"trust-anchor", "delete"}, "error: the following required arguments were not provided:\n  <ID>"},
      {{"trust-anchor", "list", "x"}, "error: unexpected argument 'x' found"},
      {{"zone", "create", "10.0.0.0/8"}, "error: the following required arguments were not provided:\n  <LABELS>...\n"},
      {{"zone", "create"}, "error: the following required arguments were not provided:\n  <CIDR>\n  <LABELS>...\n"},
      {{"zone", "delete"}, "error: the following required arguments were not provided:\n  <ID>"},
      {{"zone", "list", "x"}, "error: unexpected argument 'x' found"},
      {{"audit", "sink", "update", "x"}, "error: the following required arguments were not provided:\n  <FILE>"},
      {{"audit", "sink", "update", "a", "b", "c"}, "error: unexpected argument 'c' found"},
      {{"audit", "sink", "list", "x"}, "error: unexpected argument 'x' found"},
      {{"audit", "sink", "create", ""}, "error: invalid value '' for '<FILE>'"},
      {{"audit", "events", "--actor", "a", "--actor", "b"},
       "error: the argument '--actor <ACTOR>' cannot be used multiple times"},
      {{"tenant", "show", "x"}, "error: unexpected argument 'x' found"},
      {{"platform", "tenant", "update", "T"}, "error: the following required arguments were not provided:\n  <FILE>"},
      {{"platform", "tenant", "show"}, "error: the following required arguments were not provided:\n  <TENANT>"},
      {{"platform", "tenant", "list", "x"}, "error: unexpected argument 'x' found"},
      {{"platform", "catalog", "import"}, "error: the following required arguments were not provided:\n  <FILE>"},
      {{"platform", "audit", "--tenant", "a", "--tenant", "b"},
       "error: the argument '--tenant <TENANT>' cannot be used multiple times"},
      {{"assistant", "providers", "set"}, "error: the following required arguments were not provided:\n  <FILE>"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(AdminArgsTest, GroupsGivenAlonePrintTheirHelpAsAnError) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> groups = {
      {{"user"}, "Tenant members"},
      {{"team"}, "Teams"},
      {{"team", "member"}, "Team members"},
      {{"role-binding"}, "Role bindings"},
      {{"service-account"}, "Service accounts"},
      {{"token"}, "API tokens"},
      {{"enrollment-token"}, "Enrollment tokens"},
      {{"trust-anchor"}, "Trust anchors"},
      {{"zone"}, "Network zones"},
      {{"audit"}, "Audit chain and export"},
      {{"audit", "sink"}, "Audit sinks"},
      {{"assistant"}, "Assistant settings"},
      {{"assistant", "providers"}, "LLM providers"},
      {{"tenant"}, "The tenant"},
      {{"platform"}, "Platform administration (platform admins)"},
      {{"platform", "tenant"}, "Tenants"},
      {{"platform", "catalog"}, "Catalog bundles"},
  };
  for (const auto& [args, about] : groups) args_test::expect_help_on_empty(args, about);
}

TEST_F(AdminArgsTest, AboutTextsAndOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> trees = {
      {"user",
       {"quillctl user: Tenant members", "quillctl user list: Tenant members",
        "quillctl user add: Add a local user as a member", "quillctl user disable: Disable a member",
        "quillctl user enable: Enable a member"}},
      {"team",
       {"quillctl team: Teams", "quillctl team list: Teams", "quillctl team show: A team with its members",
        "quillctl team create: Create a team", "quillctl team update: Update a team",
        "quillctl team delete: Delete a team", "quillctl team member: Team members",
        "quillctl team member add: Add a member", "quillctl team member remove: Remove a member"}},
      {"role-binding",
       {"quillctl role-binding: Role bindings", "quillctl role-binding list: Role bindings",
        "quillctl role-binding create: Bind a role", "quillctl role-binding delete: Delete a role binding"}},
      {"service-account",
       {"quillctl service-account: Service accounts", "quillctl service-account list: Service accounts",
        "quillctl service-account create: Create a service account",
        "quillctl service-account delete: Delete a service account"}},
      {"token",
       {"quillctl token: API tokens", "quillctl token list: API tokens",
        "quillctl token create: Create a token; prints it once", "quillctl token revoke: Revoke a token"}},
      {"enrollment-token",
       {"quillctl enrollment-token: Enrollment tokens", "quillctl enrollment-token list: Enrollment tokens",
        "quillctl enrollment-token create: Create an enrollment token; prints it and install snippets once",
        "quillctl enrollment-token revoke: Revoke an enrollment token"}},
      {"trust-anchor",
       {"quillctl trust-anchor: Trust anchors", "quillctl trust-anchor list: Trust anchors",
        "quillctl trust-anchor create: Add a trust anchor", "quillctl trust-anchor delete: Delete a trust anchor"}},
      // The ellipsis is the one character U+2026.
      {"zone",
       {"quillctl zone: Network zones", "quillctl zone list: Network zones",
        "quillctl zone create: Create a zone: CIDR KEY=VALUE\xE2\x80\xA6", "quillctl zone delete: Delete a zone"}},
      {"audit",
       {"quillctl audit: Audit chain and export", "quillctl audit events: Audit events",
        "quillctl audit sink: Audit sinks", "quillctl audit sink list: Audit sinks",
        "quillctl audit sink create: Create a sink from a JSON file (kind, config, credential, "
        "start_after_seq)",
        "quillctl audit sink update: Update a sink from a JSON file", "quillctl audit sink delete: Delete a sink"}},
      {"assistant",
       {"quillctl assistant: Assistant settings", "quillctl assistant providers: LLM providers",
        "quillctl assistant providers get: The providers",
        R"(quillctl assistant providers set: Replace the provider list from a JSON file ({"items": [...]}))"}},
      {"tenant", {"quillctl tenant: The tenant", "quillctl tenant show: Limits and usage"}},
      {"platform",
       {"quillctl platform: Platform administration (platform admins)", "quillctl platform tenant: Tenants",
        "quillctl platform tenant list: Tenants", "quillctl platform tenant show: A tenant",
        "quillctl platform tenant update: Update a tenant (JSON patch body from a file)",
        "quillctl platform tenant delete: Delete a tenant", "quillctl platform catalog: Catalog bundles",
        "quillctl platform catalog import: Import a signed catalog bundle",
        "quillctl platform audit: Platform audit events"}},
  };
  for (const auto& [path, abouts] : trees) EXPECT_EQ(args_test::abouts_below(path), abouts) << path;
}

TEST_F(AdminArgsTest, DeclaredArguments) {
  auto positional = [](const std::string& id, const std::string& kind = "text") {
    std::string value = id;
    for (auto& ch : value) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return R"j({"id":")j" + id + R"j(","value":")j" + value + R"j(","kind":")j" + kind + R"j(","required":true})j";
  };
  auto option = [](const std::string& id, const std::string& long_name, const std::string& value) {
    return R"j({"id":")j" + id + R"j(","long":")j" + long_name + R"j(","value":")j" + value + R"j(","kind":"text"})j";
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"user list", {}},
      {"user add", {positional("username")}},
      {"user disable", {positional("user")}},
      {"user enable", {positional("user")}},
      {"team show", {positional("team")}},
      {"team create",
       {positional("slug"), option("display_name", "display-name", "DISPLAY_NAME"),
        option("external_id", "external-id", "EXTERNAL_ID")}},
      {"team update",
       {positional("team"), option("display_name", "display-name", "DISPLAY_NAME"),
        option("external_id", "external-id", "EXTERNAL_ID")}},
      {"team delete", {positional("team")}},
      {"team member add", {positional("team"), positional("user")}},
      {"team member remove", {positional("team"), positional("user")}},
      {"role-binding create",
       {R"j({"id":"user","long":"user","value":"USER","kind":"text","required":true})j",
        R"j({"id":"team","long":"team","value":"TEAM","kind":"text","required":true})j",
        R"j({"id":"role","long":"role","value":"ROLE","kind":"text","required":true})j",
        R"j({"id":"tenant","long":"tenant","kind":"flag"})j", option("owner", "owner", "OWNER"),
        option("selector", "selector", "SELECTOR")}},
      {"role-binding delete", {positional("id")}},
      {"service-account create",
       {positional("name"), option("description", "description", "DESCRIPTION"), option("owner", "owner", "OWNER")}},
      {"service-account delete", {positional("account")}},
      {"token create",
       {positional("name"),
        R"j({"id":"service_account","long":"service-account","value":"SERVICE_ACCOUNT","kind":"text","help":"Owner service account (default: yourself)"})j",
        R"j({"id":"roles","long":"role","value":"ROLES","kind":"text","multiple":true})j",
        R"j({"id":"expires","long":"expires","value":"EXPIRES","kind":"text","help":"Expiry (RFC 3339)"})j"}},
      {"token revoke", {positional("id")}},
      {"enrollment-token create",
       {positional("name"), R"j({"id":"kind","long":"kind","value":"KIND","kind":"enum","required":true})j",
        R"j({"id":"labels","long":"label","value":"LABELS","kind":"text","multiple":true,"help":"KEY=VALUE enrollment labels"})j",
        option("host_kind", "host-kind", "HOST_KIND"),
        R"j({"id":"mode","long":"mode","value":"MODE","kind":"text","help":"enroll or class"})j",
        R"j({"id":"requires_approval","long":"requires-approval","kind":"flag"})j",
        R"j({"id":"max_uses","long":"max-uses","value":"MAX_USES","kind":"u64"})j",
        option("expires", "expires", "EXPIRES")}},
      {"enrollment-token revoke", {positional("id")}},
      {"trust-anchor create",
       {positional("name"),
        R"j({"id":"ca_file","long":"ca-file","value":"CA_FILE","kind":"path","required":true,"help":"CA certificate(s), PEM"})j",
        option("crl_url", "crl-url", "CRL_URL"), option("host_mapping", "host-mapping", "HOST_MAPPING")}},
      {"trust-anchor delete", {positional("id")}},
      {"zone create",
       {positional("cidr"), R"j({"id":"labels","value":"LABELS","kind":"text","required":true,"multiple":true})j"}},
      {"zone delete", {positional("id")}},
      {"audit events",
       {R"j({"id":"object","long":"object","value":"OBJECT","kind":"text","help":"KIND/ID"})j",
        option("actor", "actor", "ACTOR"),
        R"j({"id":"since","long":"since","value":"SINCE","kind":"text","help":"RFC 3339"})j",
        option("action", "action", "ACTION")}},
      {"audit sink", {}},
      {"audit sink create", {positional("file", "path")}},
      {"audit sink update", {positional("id"), positional("file", "path")}},
      {"audit sink delete", {positional("id")}},
      {"assistant providers get", {}},
      {"assistant providers set", {positional("file", "path")}},
      {"tenant show", {}},
      {"platform tenant list", {}},
      {"platform tenant show", {positional("tenant")}},
      {"platform tenant update", {positional("tenant"), positional("file", "path")}},
      {"platform tenant delete", {positional("tenant")}},
      {"platform catalog import", {positional("file", "path")}},
      {"platform audit", {option("tenant", "tenant", "TENANT"), option("action", "action", "ACTION")}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  const std::vector<std::string> kinds = {"telegraf", "elastic-agent", "quillmarsh-agent", "vector"};
  EXPECT_EQ(args_test::find_command("enrollment-token create")->find_arg("kind")->possible_values(), kinds);
}

TEST_F(AdminArgsTest, GroupsOfEachStructure) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"user list", {}},
      {"user add", {"Add[username]"}},
      {"user disable", {"Disable[user]"}},
      {"team create", {"Create[slug,display_name,external_id]"}},
      {"team update", {"Update[team,display_name,external_id]"}},
      {"team member", {}},
      {"team member remove", {"Remove[team,user]"}},
      // Exactly one subject, at most one scope.
      {"role-binding create",
       {"Create[user,team,role,tenant,owner,selector]", "subject![user,team]", "scope![tenant,owner,selector]"}},
      {"service-account delete", {"Delete[account]"}},
      {"token create", {"Create[name,service_account,roles,expires]"}},
      {"enrollment-token create", {"Create[name,kind,labels,host_kind,mode,requires_approval,max_uses,expires]"}},
      {"trust-anchor create", {"Create[name,ca_file,crl_url,host_mapping]"}},
      {"zone create", {"Create[cidr,labels]"}},
      {"audit events", {"Events[object,actor,since,action]"}},
      {"audit sink", {}},
      {"audit sink update", {"Update[id,file]"}},
      {"assistant providers set", {"Set[file]"}},
      {"platform tenant update", {"Update[tenant,file]"}},
      {"platform catalog import", {"Import[file]"}},
      {"platform audit", {"Audit[tenant,action]"}},
  };
  for (const auto& [path, groups] : commands) EXPECT_EQ(args_test::declared_groups(path), groups) << path;
}

}  // namespace
}  // namespace qm
