#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/admin.h"
#include "qm-commands/cmds/tokens.h"

namespace qm {
namespace {

using args_test::expect_options;

class AdminArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(AdminArgsTest, CommandsWithoutOptions) {
  const std::vector<std::string> paths = {
      "user list",         "team list",
      "role-binding list", "service-account list",
      "token list",        "enrollment-token list",
      "trust-anchor list", "zone list",
      "audit sink list",   "assistant providers get",
      "tenant show",       "platform tenant list",
  };
  for (const std::string& path : paths) {
    std::vector<std::string> args;
    std::istringstream words(path);
    for (std::string word; words >> word;) args.push_back(word);
    EXPECT_EQ(args_test::parsed_path(args), path);
  }
}

TEST_F(AdminArgsTest, UsersAndTeams) {
  expect_options<user_cmd::Add>({{{"user", "add", "alice"}, "user add", {.username = "alice"}}});
  expect_options<user_cmd::Ref>({
      {{"user", "disable", "u-1"}, "user disable", {.user = "u-1"}},
      {{"user", "enable", "Alice Smith"}, "user enable", {.user = "Alice Smith"}},
  });
  expect_options<team_cmd::Ref>({
      {{"team", "show", "sre"}, "team show", {.team = "sre"}},
      {{"team", "show", "--", "-x"}, "team show", {.team = "-x"}},
      {{"team", "show", "-"}, "team show", {.team = "-"}},
      {{"team", "delete", "T"}, "team delete", {.team = "T"}},
  });
  expect_options<team_cmd::Create>({
      {{"team", "create", "sre"}, "team create", {.slug = "sre"}},
      {{"team", "create", "sre", "--display-name", "Site Reliability", "--external-id", "g-7"},
       "team create",
       {.slug = "sre", .display_name = "Site Reliability", .external_id = "g-7"}},
  });
  expect_options<team_cmd::Update>({
      {{"team", "update", "T"}, "team update", {.team = "T"}},
      // Present and empty differs from left out.
      {{"team", "update", "T", "--display-name", ""}, "team update", {.team = "T", .display_name = ""}},
  });
  expect_options<team_cmd::Membership>({
      {{"team", "member", "add", "T", "U"}, "team member add", {.team = "T", .user = "U"}},
      {{"team", "member", "remove", "sre", "bob@example.com"},
       "team member remove",
       {.team = "sre", .user = "bob@example.com"}},
  });
}

TEST_F(AdminArgsTest, RoleBindingsAndServiceAccounts) {
  expect_options<role_binding_cmd::Create>({
      {{"role-binding", "create", "--user", "u", "--role", "admin", "--tenant"},
       "role-binding create",
       {.user = "u", .role = "admin", .tenant = true}},
      {{"role-binding", "create", "--team", "t", "--role", "r", "--owner", "o"},
       "role-binding create",
       {.team = "t", .role = "r", .owner = "o"}},
      {{"role-binding", "create", "--role", "r", "--team", "t", "--selector", "stage in (prod, qa),!old"},
       "role-binding create",
       {.team = "t", .role = "r", .selector = "stage in (prod, qa),!old"}},
      // No scope is accepted here; the command body refuses it.
      {{"role-binding", "create", "--user", "u", "--role", "r"}, "role-binding create", {.user = "u", .role = "r"}},
  });
  expect_options<admin_cmd::ById>({{{"role-binding", "delete", "rb-1"}, "role-binding delete", {.id = "rb-1"}}});
  expect_options<service_account_cmd::Create>({
      {{"service-account", "create", "ci"}, "service-account create", {.name = "ci"}},
      {{"service-account", "create", "ci", "--description", "", "--owner", ""},
       "service-account create",
       {.name = "ci", .description = "", .owner = ""}},
  });
  expect_options<service_account_cmd::Delete>(
      {{{"service-account", "delete", "ci"}, "service-account delete", {.account = "ci"}}});
}

TEST_F(AdminArgsTest, Tokens) {
  expect_options<token_cmd::Create>({
      {{"token", "create", "n"}, "token create", {.name = "n"}},
      {{"token", "create", "n", "--role", "a", "--role", "a"}, "token create", {.name = "n", .roles = {"a", "a"}}},
      {{"token", "create", "--role", "a", "n", "--role", "b,c", "--service-account", "ci", "--expires",
        "2030-01-01T00:00:00Z"},
       "token create",
       {.name = "n", .service_account = "ci", .roles = {"a", "b,c"}, .expires = "2030-01-01T00:00:00Z"}},
  });
  expect_options<admin_cmd::ById>({
      {{"token", "revoke", "t-1"}, "token revoke", {.id = "t-1"}},
      {{"enrollment-token", "revoke", "e-1"}, "enrollment-token revoke", {.id = "e-1"}},
  });
  expect_options<enrollment_token_cmd::Create>({
      {{"enrollment-token", "create", "n", "--kind", "vector"},
       "enrollment-token create",
       {.name = "n", .kind = AgentKind::Vector}},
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
       "enrollment-token create",
       {.name = "n",
        .kind = AgentKind::Telegraf,
        .labels = {"a=1", "a=2", "nolabel"},
        .host_kind = "vm",
        .mode = "sideways",
        .requires_approval = true,
        .max_uses = 0,
        .expires = "soon"}},
      // The flag takes no value: the following word is the name.
      {{"enrollment-token", "create", "--kind", "elastic-agent", "--requires-approval", "n", "--max-uses",
        "18446744073709551615"},
       "enrollment-token create",
       {.name = "n", .kind = AgentKind::ElasticAgent, .requires_approval = true, .max_uses = UINT64_MAX}},
  });
}

TEST_F(AdminArgsTest, TrustAnchorsZonesAndAudit) {
  expect_options<trust_anchor_cmd::Create>({
      {{"trust-anchor", "create", "corp", "--ca-file", "certs/ca.pem"},
       "trust-anchor create",
       {.name = "corp", .ca_file = "certs/ca.pem"}},
      {{"trust-anchor", "create", "--ca-file", "ca.pem", "corp", "--crl-url", "http://crl.example/ca.crl",
        "--host-mapping", "cn"},
       "trust-anchor create",
       {.name = "corp", .ca_file = "ca.pem", .crl_url = "http://crl.example/ca.crl", .host_mapping = "cn"}},
  });
  expect_options<zone_cmd::Create>({
      {{"zone", "create", "10.0.0.0/8", "site=a", "rack", "site=b"},
       "zone create",
       {.cidr = "10.0.0.0/8", .labels = {"site=a", "rack", "site=b"}}},
  });
  expect_options<admin_cmd::ById>({
      {{"trust-anchor", "delete", "ta-1"}, "trust-anchor delete", {.id = "ta-1"}},
      {{"zone", "delete", "z-1"}, "zone delete", {.id = "z-1"}},
      {{"audit", "sink", "delete", "s-1"}, "audit sink delete", {.id = "s-1"}},
  });
  expect_options<audit_cmd::Events>({
      {{"audit", "events"}, "audit events", {}},
      {{"audit", "events", "--object", "no-slash", "--actor", "bob", "--since", "last week", "--action", "merge"},
       "audit events",
       {.object = "no-slash", .actor = "bob", .since = "last week", .action = "merge"}},
  });
  expect_options<admin_cmd::FromFile>(
      {{{"audit", "sink", "create", "sink.json"}, "audit sink create", {.file = "sink.json"}}});
  expect_options<audit_sink_cmd::Update>(
      {{{"audit", "sink", "update", "", "s.json"}, "audit sink update", {.id = "", .file = "s.json"}}});
}

TEST_F(AdminArgsTest, AssistantTenantAndPlatform) {
  expect_options<admin_cmd::FromFile>({
      {{"assistant", "providers", "set", "p/providers.json"}, "assistant providers set", {.file = "p/providers.json"}},
      {{"platform", "catalog", "import", "bundle.tar"}, "platform catalog import", {.file = "bundle.tar"}},
  });
  expect_options<platform_tenant_cmd::Ref>({
      {{"platform", "tenant", "show", "acme"}, "platform tenant show", {.tenant = "acme"}},
      {{"platform", "tenant", "delete", "acme"}, "platform tenant delete", {.tenant = "acme"}},
  });
  expect_options<platform_tenant_cmd::Update>({
      {{"platform", "tenant", "update", "acme", "patch.json"},
       "platform tenant update",
       {.tenant = "acme", .file = "patch.json"}},
  });
  expect_options<platform_cmd::Audit>({
      {{"platform", "audit"}, "platform audit", {}},
      {{"platform", "audit", "--action", "a"}, "platform audit", {.action = "a"}},
      {{"platform", "audit", "--tenant", "acme", "--action", "delete"},
       "platform audit",
       {.tenant = "acme", .action = "delete"}},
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
