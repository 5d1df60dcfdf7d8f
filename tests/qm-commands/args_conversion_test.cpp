// The conversions' own errors. The real definitions never let them happen
// (the parser demands the values first), so each case parses against a
// loose definition with the same ids and kinds but nothing required and no
// defaults, and checks which field the conversion names first.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/command_table.h"

namespace qm {
namespace {

struct Id {
  std::string id;
  ValueKind kind = ValueKind::Text;
  const std::vector<std::string>* names = nullptr;  // for an enum
};

Id path(std::string id) { return {std::move(id), ValueKind::Path}; }
Id i64(std::string id) { return {std::move(id), ValueKind::I64}; }
Id u64(std::string id) { return {std::move(id), ValueKind::U64}; }
Id flag(std::string id) { return {std::move(id), ValueKind::None}; }
Id agent_kind(std::string id) { return {std::move(id), ValueKind::Enum, &agent_kind_value_names()}; }

// Every id as an option `--<id>`, whatever form the real definition gives it.
void declare_loosely(Command& cmd, const std::vector<Id>& ids) {
  for (const auto& i : ids) {
    if (i.kind == ValueKind::None) {
      cmd.flag(i.id);
      continue;
    }
    Arg& a = cmd.option(i.id).long_name(i.id);
    switch (i.kind) {
      case ValueKind::Path:
        a.path();
        break;
      case ValueKind::I64:
        a.i64();
        break;
      case ValueKind::U64:
        a.u64();
        break;
      case ValueKind::Enum:
        a.value_enum(*i.names);
        break;
      default:
        break;
    }
  }
}

using Extract = std::function<std::string(const ArgMatches&)>;

// The conversion of the matches of the level at `prefix`.
auto extract_at(std::string prefix) {
  return [prefix](const ArgMatches& m) { return match_command_at(prefix, m); };
}

// The conversion's error text, "usage error" checked; "converted" on success.
template <class F>
Extract extracting(F f) {
  return [f](const ArgMatches& m) -> std::string {
    auto value = f(m);
    if (value.ok()) return "converted";
    if (!value.error().template is<UsageError>()) return "not a usage error: " + value.error().display();
    return value.error().display();
  };
}

struct Case {
  std::string family;             // the level the conversion reads
  std::vector<std::string> path;  // subcommands below it, down to the leaf
  std::vector<Id> ids;            // the leaf's ids, in declaration order
  Extract extract;
  std::vector<std::string> args;  // after the path
  std::string expected;
};

std::string run(const Case& c) {
  Command family(c.family);
  Command* leaf = &family;
  for (const auto& name : c.path) leaf = &leaf->subcommand(name);
  declare_loosely(*leaf, c.ids);
  family.finalize();
  std::vector<std::string> args = c.path;
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto parsed = parse_args(family, args);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) return "refused: " + exit->text;
  return c.extract(std::get<ArgMatches>(parsed));
}

const std::string kMissing = "the following required argument was not provided: ";

TEST(ArgsConversion, NamesTheFirstMissingFieldInDeclarationOrder) {
  const auto changeset = extracting(extract_at("changeset"));
  const auto pin = extracting(extract_at("pin"));
  const auto rollout = extracting(extract_at("rollout"));
  const auto host = extracting(extract_at("host"));
  const auto agent = extracting(extract_at("agent"));
  const auto secret = extracting(extract_at("secret"));
  const std::vector<Id> enroll = {{"agent", ValueKind::Enum, &enroll_agent_names()},
                                  {"token"},
                                  path("cert"),
                                  path("key"),
                                  path("out"),
                                  flag("reuse"),
                                  path("root"),
                                  {"ca_file"},
                                  {"hostname"},
                                  {"agent_url"}};
  const std::vector<Id> review = {
      {"cs"}, {"decision", ValueKind::Enum, &review_decision_names()}, {"message"}, {"acting_as"}};
  const std::vector<Case> cases = {
      {"render",
       {},
       {{"host"}, agent_kind("kind"), {"version"}, flag("base")},
       extracting(extract_at("render")),
       {},
       kMissing + "host"},
      {"explain",
       {},
       {{"host"}, {"key"}, agent_kind("kind"), flag("base")},
       extracting(extract_at("explain")),
       {},
       kMissing + "host"},
      {"explain",
       {},
       {{"host"}, {"key"}, agent_kind("kind"), flag("base")},
       extracting(extract_at("explain")),
       {"--host", "h"},
       kMissing + "key"},

      {"changeset", {"submit"}, {{"message"}}, changeset, {}, kMissing + "message"},
      {"changeset", {"revert"}, {i64("rev"), {"message"}}, changeset, {}, kMissing + "rev"},
      {"changeset", {"revert"}, {i64("rev"), {"message"}}, changeset, {"--rev", "7"}, kMissing + "message"},
      {"changeset", {"review"}, review, changeset, {}, kMissing + "cs"},
      {"changeset", {"review"}, review, changeset, {"--cs", "12"}, kMissing + "decision"},
      {"changeset", {"review"}, review, changeset, {"--cs", "12", "--decision", "approve"}, "converted"},

      {"pin",
       {"create"},
       {i64("revision"), {"selector"}, agent_kind("kind"), {"agent"}, {"reason"}, {"from"}, {"until"}},
       pin,
       {},
       kMissing + "revision"},
      {"pin",
       {"create"},
       {i64("revision"), {"selector"}, agent_kind("kind"), {"agent"}, {"reason"}, {"from"}, {"until"}},
       pin,
       {"--revision", "1"},
       kMissing + "reason"},
      {"pin", {"delete"}, {{"id"}}, pin, {}, kMissing + "id"},

      {"rollout", {"show"}, {{"ro"}}, rollout, {}, kMissing + "ro"},
      {"rollout", {"start"}, {agent_kind("kind"), i64("to"), {"policy"}}, rollout, {}, kMissing + "kind"},
      {"rollout", {"abort"}, {{"ro"}, {"reason"}}, rollout, {}, kMissing + "ro"},
      {"rollout", {"wait"}, {{"ro"}}, rollout, {}, kMissing + "ro"},

      {"host", {"label"}, {{"host"}, {"labels"}}, host, {}, kMissing + "host"},
      {"agent", {"quarantine"}, {{"host"}, agent_kind("kind"), {"reason"}}, agent, {}, kMissing + "host"},
      {"agent",
       {"quarantine"},
       {{"host"}, agent_kind("kind"), {"reason"}},
       agent,
       {"--host", "h"},
       kMissing + "reason"},
      {"agent",
       {"action"},
       {{"host"}, agent_kind("kind"), {"action"}, {"data"}},
       agent,
       {"--host", "h"},
       kMissing + "action"},
      {"agent", {"enroll"}, enroll, agent, {}, kMissing + "agent"},
      {"agent", {"enroll"}, enroll, agent, {"--agent", "vector"}, kMissing + "token"},
      // The flag always has its recorded false; the path has no default here.
      {"agent", {"enroll"}, enroll, agent, {"--agent", "vector", "--token", "t"}, kMissing + "root"},

      {"secret", {"show"}, {{"name"}}, secret, {}, kMissing + "name"},
      {"secret", {"set"}, {{"name"}, path("from_file"), {"message"}}, secret, {}, kMissing + "name"},
      {"secret", {"disable"}, {{"name"}, i64("version")}, secret, {}, kMissing + "name"},
      {"secret", {"disable"}, {{"name"}, i64("version")}, secret, {"--name", "n"}, kMissing + "version"},
      {"secret", {"deliveries"}, {{"name"}}, secret, {}, kMissing + "name"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c), c.expected) << c.family << " " << args_test::joined(c.args);
}

TEST(ArgsConversion, NamesTheFirstMissingFieldOfTheSecondHalf) {
  const std::vector<Id> import_common = {{"owner"}, {"selector"}, u64("precedence"), {"prefix"}};
  auto with = [](std::vector<Id> head, const std::vector<Id>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const auto import = extracting(extract_at("import"));
  const auto catalog = extracting(extract_at("catalog"));
  const auto journey = extracting(extract_at("journey"));
  const auto team = extracting(extract_at("team"));
  const auto sink = extracting(extract_at("audit"));
  const auto platform = extracting(extract_at("platform"));
  const std::vector<Case> cases = {
      {"log", {}, {{"path"}, u64("limit")}, extracting(extract_at("log")), {}, kMissing + "limit"},
      {"restore", {}, {u64("revision"), {"paths"}}, extracting(extract_at("restore")), {}, kMissing + "revision"},
      {"diff", {}, {{"paths"}, flag("stat")}, extracting(extract_at("diff")), {}, "converted"},

      {"telegraf-parse",
       {},
       {{"version"}, {"parser"}, path("config"), {"metric_name"}, {"time"}, path("samples")},
       extracting(extract_at("telegraf-parse")),
       {},
       kMissing + "parser"},
      {"telegraf-parse",
       {},
       {{"version"}, {"parser"}, path("config"), {"metric_name"}, {"time"}, path("samples")},
       extracting(extract_at("telegraf-parse")),
       {"--parser", "json"},
       kMissing + "config"},
      {"vector-vrl",
       {},
       {{"version"}, path("program"), {"time"}, {"timezone"}, path("events")},
       extracting(extract_at("vector-vrl")),
       {},
       kMissing + "program"},
      {"mib",
       {},
       {{"objects"}, flag("telegraf"), {"instance"}, path("files")},
       extracting(extract_at("mib")),
       {},
       kMissing + "instance"},

      {"import", {"telegraf"}, with({path("dir")}, import_common), import, {}, kMissing + "dir"},
      {"import", {"telegraf"}, with({path("dir")}, import_common), import, {"--dir", "d"}, kMissing + "owner"},
      {"import", {"vector"}, with({path("path")}, import_common), import, {"--owner", "o"}, kMissing + "path"},
      {"import",
       {"vector"},
       with({path("path")}, import_common),
       import,
       {"--path", "p", "--owner", "o"},
       kMissing + "precedence"},
      {"import",
       {"vector"},
       with({path("path")}, import_common),
       import,
       {"--path", "p", "--owner", "o", "--precedence", "4"},
       kMissing + "prefix"},

      {"catalog", {"search"}, {{"query"}, agent_kind("kind"), {"version"}}, catalog, {}, kMissing + "query"},
      {"catalog",
       {"search"},
       {{"query"}, agent_kind("kind"), {"version"}},
       catalog,
       {"--query", "cpu"},
       kMissing + "kind"},
      {"catalog",
       {"show"},
       {agent_kind("kind"), {"plugin"}, {"version"}},
       catalog,
       {"--plugin", "inputs.cpu"},
       kMissing + "kind"},
      {"catalog",
       {"show"},
       {agent_kind("kind"), {"plugin"}, {"version"}},
       catalog,
       {"--kind", "vector"},
       kMissing + "plugin"},

      {"journey", {"run-show"}, {{"run"}, path("evidence")}, journey, {}, kMissing + "run"},
      {"journey", {"try"}, {path("file"), path("out"), {"runner"}}, journey, {}, kMissing + "file"},
      {"journey",
       {"import-chrome"},
       {{"name"}, path("file"), {"owner"}, {"selector"}, {"interval"}},
       journey,
       {"--name", "n"},
       kMissing + "file"},

      {"user", {"add"}, {{"username"}}, extracting(extract_at("user")), {}, kMissing + "username"},
      {"team", {"create"}, {{"slug"}, {"display_name"}, {"external_id"}}, team, {}, kMissing + "slug"},
      {"team", {"member", "remove"}, {{"team"}, {"user"}}, team, {}, kMissing + "team"},
      {"team", {"member", "add"}, {{"team"}, {"user"}}, team, {"--team", "t"}, kMissing + "user"},
      {"role-binding",
       {"create"},
       {{"user"}, {"team"}, {"role"}, flag("tenant"), {"owner"}, {"selector"}},
       extracting(extract_at("role-binding")),
       {"--user", "u"},
       kMissing + "role"},
      {"service-account",
       {"delete"},
       {{"account"}},
       extracting(extract_at("service-account")),
       {},
       kMissing + "account"},
      {"enrollment-token",
       {"create"},
       {{"name"},
        agent_kind("kind"),
        {"labels"},
        {"host_kind"},
        {"mode"},
        flag("requires_approval"),
        u64("max_uses"),
        {"expires"}},
       extracting(extract_at("enrollment-token")),
       {"--name", "n"},
       kMissing + "kind"},
      {"token", {"revoke"}, {{"id"}}, extracting(extract_at("token")), {}, kMissing + "id"},
      {"trust-anchor",
       {"create"},
       {{"name"}, path("ca_file"), {"crl_url"}, {"host_mapping"}},
       extracting(extract_at("trust-anchor")),
       {"--name", "corp"},
       kMissing + "ca_file"},
      {"zone", {"create"}, {{"cidr"}, {"labels"}}, extracting(extract_at("zone")), {}, kMissing + "cidr"},
      {"audit", {"sink", "update"}, {{"id"}, path("file")}, sink, {}, kMissing + "id"},
      {"audit", {"sink", "update"}, {{"id"}, path("file")}, sink, {"--id", "s"}, kMissing + "file"},
      {"assistant", {"providers", "set"}, {path("file")}, extracting(extract_at("assistant")), {}, kMissing + "file"},
      {"platform", {"tenant", "update"}, {{"tenant"}, path("file")}, platform, {}, kMissing + "tenant"},
      {"platform", {"tenant", "update"}, {{"tenant"}, path("file")}, platform, {"--tenant", "t"}, kMissing + "file"},
      {"platform", {"catalog", "import"}, {path("file")}, platform, {}, kMissing + "file"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c), c.expected) << c.family << " " << args_test::joined(c.args);
}

TEST(ArgsConversion, NestedLevelsReportMissingAndUnknownSubcommands) {
  // A nested group without its subcommand, and with one its conversion does
  // not know.
  const std::vector<Case> cases = {
      {"team", {"member"}, {}, extracting(extract_at("team")), {}, "a subcommand is required but one was not provided"},
      {"audit", {"sink"}, {}, extracting(extract_at("audit")), {}, "a subcommand is required but one was not provided"},
      {"journey",
       {"explore"},
       {},
       extracting(extract_at("journey")),
       {},
       "a subcommand is required but one was not provided"},
      {"platform",
       {"catalog", "export"},
       {},
       extracting(extract_at("platform")),
       {},
       "the subcommand 'export' wasn't recognized"},
      {"assistant",
       {"models"},
       {},
       extracting(extract_at("assistant")),
       {},
       "the subcommand 'models' wasn't recognized"},
      {"tenant", {"usage"}, {}, extracting(extract_at("tenant")), {}, "the subcommand 'usage' wasn't recognized"},
      {"spec", {"push"}, {}, extracting(extract_at("spec")), {}, "the subcommand 'push' wasn't recognized"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c), c.expected) << c.family;
}

}  // namespace
}  // namespace qm
