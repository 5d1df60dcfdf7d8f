// The document frame, the Layer, Bundle and Route bodies and instance
// tables: each case is a whole TOML document and its one message, or "ok".
#include <gtest/gtest.h>

#include "objects_test_util.h"
#include "qm-core/text.h"

namespace qm {
namespace {

using testing::message_of;
using testing::toml;

#define HEAD(kind) "apiVersion = \"v1alpha1\"\nkind = \"" kind "\"\n"
#define META "[metadata]\nname = \"cpu\"\nowner = \"platform\"\n"
#define LAYER HEAD("Layer") META "[spec]\nprecedence = 10\nagentKind = \"telegraf\"\nselector = {}\n"

struct DocumentCase {
  const char* text;
  const char* expected;
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.text; }

class DocumentMessages : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentMessages, GiveTheExpectedMessage) {
  EXPECT_EQ(message_of(parse_spec_object(toml(GetParam().text))), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, DocumentMessages,
    ::testing::Values(
        DocumentCase{LAYER, "ok"}, DocumentCase{"kind = \"Layer\"\nzzz = 1\n", "unknown top-level key \"zzz\""},
        DocumentCase{"kind = \"Layer\"\n" META, "missing apiVersion"},
        DocumentCase{"apiVersion = 1\nkind = \"Layer\"\n", "missing apiVersion"},
        DocumentCase{"apiVersion = {}\nkind = \"Layer\"\n", "missing apiVersion"},
        DocumentCase{"apiVersion = \"v2\"\nkind = \"Layer\"\n", "unsupported apiVersion \"v2\", expected \"v1alpha1\""},
        DocumentCase{"apiVersion = \"v1alpha1\"\n", "missing kind"},
        DocumentCase{HEAD("layer") META, "unknown SpecKind \"layer\""},
        DocumentCase{HEAD("Layer"), "missing [metadata]"},
        DocumentCase{HEAD("Layer") "[metadata]\nname = \"x\"\n", "metadata: missing field `owner`"},
        DocumentCase{HEAD("Layer") "metadata = 3\n", "metadata: invalid type: integer `3`, expected struct Metadata"},
        DocumentCase{HEAD("Layer") META "labels = { env = 1 }\n",
                     "metadata: invalid type: integer `1`, expected a string"},
        DocumentCase{HEAD("Layer") "[metadata]\nteam = 1\n",
                     "metadata: unknown field `team`, expected one of `name`, `owner`, "
                     "`description`, `labels`"},
        // No spec: an empty body stands in.
        DocumentCase{HEAD("Settings") "[metadata]\nname = \"vector\"\nowner = \"p\"\n", "ok"},
        DocumentCase{HEAD("Layer") META, "spec: missing or non-integer precedence"},
        DocumentCase{HEAD("Bundle") META, "spec: missing agentKind"},
        DocumentCase{HEAD("Route") META, "spec: missing agentKind"},
        DocumentCase{HEAD("Journey") "spec = \"x\"\n" META,
                     "spec: invalid type: string \"x\", expected struct Journey"},
        DocumentCase{HEAD("RolloutPolicy") META "[spec]\nappliesTo = { agentKinds = [] }\n"
                                                "[[spec.stages]]\nname = \"a\"\nselector = {}\nbakeTime = 5\n",
                     "spec: stages[0].bakeTime: invalid type: integer `5`, expected a string"},
        DocumentCase{HEAD("Settings") "[metadata]\nname = \"Telegraf\"\nowner = \"p\"\n",
                     "spec: unknown Settings object \"Telegraf\"; expected one of telegraf, "
                     "elastic-agent, vector, journeys, retention, assistant"}));

INSTANTIATE_TEST_SUITE_P(
    Layer, DocumentMessages,
    ::testing::Values(
        DocumentCase{HEAD("Layer") META "[spec]\n", "spec: missing or non-integer precedence"},
        DocumentCase{HEAD("Layer") META "[spec]\nprecedence = 10.0\n", "spec: missing or non-integer precedence"},
        DocumentCase{HEAD("Layer") META "[spec]\nprecedence = \"10\"\n", "spec: missing or non-integer precedence"},
        DocumentCase{HEAD("Layer") META "[spec]\nprecedence = -5\nagentKind = \"vector\"\n"
                                        "selector = {}\n",
                     "ok"},
        DocumentCase{HEAD("Layer") META "[spec]\nzone = 1\n", "spec: unknown field \"zone\""},
        DocumentCase{HEAD("Layer") META "[spec]\nprecedence = 1\nagentKind = \"Telegraf\"\n",
                     "spec: unknown AgentKind \"Telegraf\""},
        DocumentCase{HEAD("Layer") META "[spec]\nprecedence = 1\nagentKind = 3\n", "spec: missing agentKind"},
        DocumentCase{HEAD("Layer") META "[spec]\nprecedence = 1\nagentKind = \"quillmarsh-agent\"\n",
                     "spec: agentKind quillmarsh-agent is configured by Journey objects"},
        DocumentCase{LAYER "agentVersions = 1\n", "spec: agentVersions must be a string"},
        DocumentCase{LAYER "agentVersions = \">=1.30, <2\"\n", "ok"},
        DocumentCase{LAYER "agentVersions = \"~1.2.3-rc.1\"\n", "ok"},
        DocumentCase{LAYER "agentVersions = \"*\"\n", "ok"}, DocumentCase{LAYER "agentVersions = \"1.x\"\n", "ok"},
        DocumentCase{HEAD("Layer") META "[spec]\nprecedence = 1\nagentKind = \"telegraf\"\n",
                     "spec: missing selector (use selector = {} for every host)"},
        DocumentCase{HEAD("Layer") META "[spec]\nprecedence = 1\nagentKind = \"telegraf\"\nselector = \"env=prod\"\n",
                     "spec: selector: selector must be a table"},
        DocumentCase{LAYER "tags = 1\n", "spec: tags must be a table"},
        DocumentCase{LAYER "tags = { team = \"a\", tier = 2 }\n", "spec: tags.tier must be a string"},
        DocumentCase{LAYER "tags = { b = 1, a = 2 }\n", "spec: tags.a must be a string"},
        DocumentCase{LAYER "bundles = \"x\"\n", "spec: bundles: invalid type: string \"x\", expected a sequence"},
        DocumentCase{LAYER "routes = [\"a\", 5]\n", "spec: routes: [1]: invalid type: integer `5`, expected a string"},
        DocumentCase{LAYER "instances = 1\n", "spec: instances must be a table"}));

INSTANTIATE_TEST_SUITE_P(
    BundleAndRoute, DocumentMessages,
    ::testing::Values(DocumentCase{HEAD("Bundle") META "[spec]\nagentKind = \"vector\"\n", "ok"},
                      DocumentCase{HEAD("Bundle") META "[spec]\nagentKind = \"quillmarsh-agent\"\n",
                                   "spec: agentKind quillmarsh-agent is configured by Journey objects"},
                      DocumentCase{HEAD("Bundle") META "[spec]\nagentKind = \"vector\"\nselector = {}\n",
                                   "spec: unknown field \"selector\""},
                      DocumentCase{HEAD("Route") META "[spec]\nagentKind = \"telegraf\"\n[spec.output]\n", "ok"},
                      DocumentCase{HEAD("Route") META "[spec]\nagentKind = \"telegraf\"\noutput = \"x\"\n",
                                   "spec: route needs an [spec.output] table"},
                      DocumentCase{HEAD("Route") META "[spec]\nagentKind = \"telegraf\"\n",
                                   "spec: route needs an [spec.output] table"},
                      DocumentCase{HEAD("Route") META
                                   "[spec]\nagentKind = \"telegraf\"\nusableBy = { groups = [] }\n[spec.output]\n",
                                   "spec: unknown field \"groups\""},
                      DocumentCase{HEAD("Route") META "[spec]\nagentKind = \"telegraf\"\nusableBy = 1\n[spec.output]\n",
                                   "spec: expected a table"},
                      DocumentCase{HEAD("Route") META
                                   "[spec]\nagentKind = \"telegraf\"\nusableBy = { teams = [\"a\", \"b\", 5] }\n"
                                   "[spec.output]\n",
                                   "spec: usableBy.teams: [2]: invalid type: integer `5`, expected a string"}));

INSTANTIATE_TEST_SUITE_P(
    Instances, DocumentMessages,
    ::testing::Values(DocumentCase{LAYER "[spec.instances]\n", "ok"},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\"]\n", "ok"},
                      // The header written without quotes nests the key's parts.
                      DocumentCase{LAYER "[spec.instances.inputs.cpu.options]\npercpu = true\n",
                                   "spec: instances.\"inputs\": unknown field \"cpu\"; instance keys are one "
                                   "quoted key: [spec.instances.\"inputs.cpu\"]"},
                      DocumentCase{LAYER "[spec.instances.inputs.cpu]\npercpu = true\n",
                                   "spec: instances.\"inputs\": unknown field \"cpu\"; instance keys are one "
                                   "quoted key: [spec.instances.\"inputs.cpu.percpu\"]"},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\"]\nextra = { a = 1 }\n",
                                   "spec: instances.\"inputs.cpu\": unknown field \"extra\""},
                      DocumentCase{LAYER "[spec.instances]\n\"inputs.cpu\" = \"x\"\n",
                                   "spec: instances.\"inputs.cpu\": expected a table"},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\"]\nensure = \"Absent\"\n",
                                   "spec: instances.\"inputs.cpu\".ensure must be \"present\" or \"absent\""},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\"]\noptions = 1\n",
                                   "spec: instances.\"inputs.cpu\".options must be a table"},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\"]\nmerge = []\n",
                                   "spec: instances.\"inputs.cpu\".merge must be a table"},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\".merge]\n\"a..b\" = \"merge\"\n",
                                   "spec: instances.\"inputs.cpu\".merge.\"a..b\": directive must be append, "
                                   "replace or remove"},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\".merge]\n\"a..b\" = \"append\"\n",
                                   "spec: instances.\"inputs.cpu\".merge: empty segment in \"a..b\""},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\"]\nraw = {}\n",
                                   "spec: instances.\"inputs.cpu\".raw must be a string"},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\"]\nnotes = 1\n",
                                   "spec: instances.\"inputs.cpu\".notes must be a string"},
                      // Two spellings of one path: the edit in one of them would be lost.
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\".merge]\n"
                                         "\"a.b\" = \"append\"\n'\"a\".b' = \"remove\"\n",
                                   "spec: instances.\"inputs.cpu\".merge: \"\\\"a\\\".b\" and \"a.b\" name the "
                                   "same path"},
                      DocumentCase{LAYER "[spec.instances.\"inputs.cpu\".merge]\n"
                                         "\"a.b\" = \"append\"\n\"a.b.c\" = \"remove\"\n",
                                   "ok"}));

TEST(Instances, ValuesAndDefaults) {
  auto object = parse_spec_object(toml(LAYER "[spec.instances.\"inputs.cpu\"]\n"
                                             "[spec.instances.\"inputs.snmp\"]\nensure = \"absent\"\n"
                                             "raw = \"r\"\nnotes = \"n\"\n"
                                             "[spec.instances.\"inputs.snmp\".merge]\n"
                                             "\"tags.env\" = \"replace\"\n"));
  ASSERT_TRUE(object.ok()) << object.error().display();
  const auto& layer = std::get<LayerSpec>(object->spec);
  ASSERT_EQ(layer.instances.size(), 2u);
  const auto& cpu = layer.instances.at("inputs.cpu");
  EXPECT_EQ(cpu.ensure, Ensure::Present);
  EXPECT_EQ(cpu.options, Json::object());
  EXPECT_TRUE(cpu.merge.empty());
  const auto& snmp = layer.instances.at("inputs.snmp");
  EXPECT_EQ(snmp.ensure, Ensure::Absent);
  EXPECT_EQ(snmp.raw, std::optional<std::string>("r"));
  EXPECT_EQ(snmp.notes, std::optional<std::string>("n"));
  EXPECT_EQ(snmp.merge, (std::map<MergePath, MergeDirective>{{{"tags", "env"}, MergeDirective::Replace}}));
  EXPECT_EQ(message_of(check_instances(nullptr)), "ok");
}

TEST(TableKeys, EmptyObjectPassesAndTheFirstUnknownKeyIsNamed) {
  EXPECT_TRUE(check_table_keys(Json::object(), {"a"}).ok());
  Status two = check_table_keys(Json{{"z", 1}, {"y", 2}}, {"a"});
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().display(), "unknown field \"y\"");
  EXPECT_EQ(check_table_keys(Json(1), {"a"}).error().display(), "expected a table");
}

TEST(Plugin, OneFunctionForInstancesAndRouteOutputs) {
  EXPECT_EQ(instance_plugin(Json{{"plugin", "outputs.file"}}), std::optional<std::string>("outputs.file"));
  EXPECT_EQ(instance_plugin(Json{{"plugin", 1}}), std::nullopt);
  EXPECT_EQ(instance_plugin(Json::object()), std::nullopt);
  RouteSpec route;
  route.output = Json{{"plugin", "sinks.console"}};
  EXPECT_EQ(route_output_plugin(route), std::optional<std::string>("sinks.console"));
}

TEST(AgentVersions, BadRequirementsAreRefusedWithTheTextQuoted) {
  const char* bad[] = {"", "1.2.3.4", ">=", "1,", "abc", ">=*", "01.2"};
  for (const char* text : bad) {
    auto parsed = parse_agent_versions(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().display().rfind("agentVersions " + qm::quoted(text) + ": ", 0), 0u)
        << parsed.error().display();
  }
  auto parsed = parse_agent_versions(">=1.30, <2");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->text, ">=1.30, <2");
  EXPECT_EQ(parsed->comparators.size(), 2u);
}

}  // namespace
}  // namespace qm
