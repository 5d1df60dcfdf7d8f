// Objects rendered as value trees: what is always written, what only when
// set or not empty, and the defaults that are written out.
#include <gtest/gtest.h>

#include "objects_test_util.h"

namespace qm {
namespace {

using testing::toml;

#define HEAD(kind) "apiVersion = \"v1alpha1\"\nkind = \"" kind "\"\n"
#define META "[metadata]\nname = \"cpu\"\nowner = \"platform\"\n"

// The rendering of a parsed document.
Json rendered(const std::string& text) {
  auto object = parse_spec_object(toml(text));
  EXPECT_TRUE(object.ok()) << object.error().display();
  return object.ok() ? object_to_value(*object) : Json();
}

Json rendered_spec(const std::string& text) { return rendered(text)["spec"]; }

TEST(ObjectToValue, LayerOfTheCanonicalExample) {
  Json value = rendered(HEAD(
      "Layer") "[metadata]\nname = \"cpu\"\nowner = \"platform\"\nlabels = { env = \"prod\" }\n"
               "[spec]\nprecedence = 100\nagentKind = \"telegraf\"\nselector = {}\n"
               "[spec.instances.\"inputs.cpu\".options]\npercpu = true\n"
               "[spec.instances.\"inputs.snmp\"]\nensure = \"absent\"\n");
  EXPECT_EQ(value, Json::parse(R"({
    "apiVersion": "v1alpha1", "kind": "Layer",
    "metadata": {"name": "cpu", "owner": "platform", "labels": {"env": "prod"}},
    "spec": {"precedence": 100, "agentKind": "telegraf", "selector": {},
             "instances": {"inputs.cpu": {"options": {"percpu": true}},
                           "inputs.snmp": {"ensure": "absent"}}}})"));
  EXPECT_TRUE(value["spec"]["precedence"].is_number_integer());
}

TEST(ObjectToValue, EmptyListsMapsAndTablesAreLeftOut) {
  EXPECT_EQ(rendered_spec(HEAD("Layer") META "[spec]\nprecedence = -5\nagentKind = \"vector\"\nselector = {}\n"
                                             "tags = {}\nbundles = []\nroutes = []\ninstances = {}\n"),
            Json::parse(R"({"precedence": -5, "agentKind": "vector", "selector": {}})"));
  EXPECT_EQ(
      rendered_spec(HEAD("Layer") META "[spec]\nprecedence = 1\nagentKind = \"vector\"\nagentVersions = \">=0.30\"\n"
                                       "bundles = [\"b\"]\nroutes = [\"r\"]\ntags = { team = \"a\" }\n"
                                       "[spec.selector]\nmatchLabels = { env = \"prod\" }\n"),
      Json::parse(R"({"precedence": 1, "agentKind": "vector", "agentVersions": ">=0.30",
                            "bundles": ["b"], "routes": ["r"], "tags": {"team": "a"},
                            "selector": {"matchLabels": {"env": "prod"}}})"));
  EXPECT_EQ(rendered(HEAD("Bundle") META "[spec]\nagentKind = \"telegraf\"\n")["metadata"],
            Json::parse(R"({"name": "cpu", "owner": "platform"})"));
}

TEST(ObjectToValue, RouteWritesOutputAlwaysAndTeamsOnlyWhenGiven) {
  EXPECT_EQ(rendered_spec(HEAD("Route") META "[spec]\nagentKind = \"telegraf\"\nusableBy = { teams = [] }\n"
                                             "[spec.output]\n"),
            Json::parse(R"({"agentKind": "telegraf", "output": {}})"));
  EXPECT_EQ(rendered_spec(HEAD("Route") META "[spec]\nagentKind = \"vector\"\nusableBy = { teams = [\"web\"] }\n"
                                             "[spec.output]\nplugin = \"sinks.console\"\n"),
            Json::parse(R"({"agentKind": "vector", "usableBy": {"teams": ["web"]},
                            "output": {"plugin": "sinks.console"}})"));
}

TEST(ObjectToValue, InstancesWriteEnsureOnlyWhenAbsent) {
  Json spec = rendered_spec(HEAD("Bundle") META
                            "[spec]\nagentKind = \"telegraf\"\n"
                            "[spec.instances.a]\nensure = \"present\"\n"
                            "[spec.instances.b]\nensure = \"absent\"\nraw = \"x\"\nnotes = \"y\"\n"
                            "[spec.instances.c.merge]\n'\"tags\".env' = \"append\"\n"
                            "'\"main.cfg\".url' = \"remove\"\n");
  EXPECT_EQ(spec["instances"], Json::parse(R"({
    "a": {}, "b": {"ensure": "absent", "raw": "x", "notes": "y"},
    "c": {"merge": {"tags.env": "append", "\"main.cfg\".url": "remove"}}})"));
}

TEST(ObjectToValue, SecretWritesItsDefaults) {
  EXPECT_EQ(rendered_spec(HEAD("Secret") META "[spec]\ngrant = {}\n"),
            Json::parse(R"({"minAssurance": "low", "grant": {}})"));
  EXPECT_EQ(rendered_spec(HEAD("Secret") META "[spec]\nminAssurance = \"high\"\ngrant = {}\nconstraints = {}\n"),
            Json::parse(R"({"minAssurance": "high", "grant": {},
                            "constraints": {"charset": "any"}})"));
}

TEST(ObjectToValue, JourneyWritesEvidenceAndAllowHostsAlways) {
  Json spec = rendered_spec(HEAD("Journey") META
                            "[spec]\ninterval = \"5m\"\ntimeout = \"1m\"\nselector = {}\n"
                            "script = \"s.js\"\nbrowser = { startUrl = \"https://x\" }\n");
  EXPECT_EQ(spec, Json::parse(R"({"interval": "5m", "timeout": "1m", "selector": {},
                                  "script": "s.js", "evidence": true,
                                  "browser": {"startUrl": "https://x", "allowHosts": []}})"));
  EXPECT_TRUE(spec["browser"]["allowHosts"].is_array());

  EXPECT_EQ(
      rendered_spec(HEAD("Journey") META "[spec]\ninterval = \"5m\"\ntimeout = \"1m\"\nselector = {}\n"
                                         "script = \"s\"\nevidence = false\n"
                                         "desktop = { app = \"calc\" }\n"
                                         "secrets = { api = { secretRef = \"mail_relay\" } }\n"
                                         "browser = { startUrl = \"u\", allowHosts = [\"a\"], viewport = [1, 2] }\n"),
      Json::parse(R"({"interval": "5m", "timeout": "1m", "selector": {}, "script": "s",
                            "evidence": false, "desktop": {"app": "calc"},
                            "secrets": {"api": {"secretRef": "mail_relay"}},
                            "browser": {"startUrl": "u", "allowHosts": ["a"],
                                        "viewport": {"width": 1, "height": 2}}})"));
}

TEST(ObjectToValue, PoliciesAndPlacement) {
  EXPECT_EQ(
      rendered_spec(HEAD("RolloutPolicy") META "[spec]\nappliesTo = { agentKinds = [\"telegraf\"] }\nstages = []\n"),
      Json::parse(R"({"appliesTo": {"agentKinds": ["telegraf"]}, "stages": [],
                            "guardrails": {}})"));
  Json policy = rendered_spec(HEAD("RolloutPolicy") META
                              "[spec]\nappliesTo = { agentKinds = [\"vector\"] }\n"
                              "guardrails = { minInSyncRatio = 1, maxNotReporting = 0.5 }\n"
                              "[[spec.stages]]\nname = \"canary\"\nselector = {}\nbakeTime = \"1h\"\n");
  EXPECT_EQ(policy, Json::parse(R"({"appliesTo": {"agentKinds": ["vector"]},
      "stages": [{"name": "canary", "selector": {}, "bakeTime": "1h"}],
      "guardrails": {"minInSyncRatio": 1.0, "maxNotReporting": 0.5}})"));
  EXPECT_TRUE(policy["guardrails"]["minInSyncRatio"].is_number_float());

  EXPECT_EQ(rendered_spec(HEAD("ApprovalPolicy") META "[spec]\nanyHost = {}\n"), Json::parse(R"({"anyHost": {}})"));
  EXPECT_EQ(rendered_spec(HEAD("Placement") META "[spec]\namong = {}\ncount = 0\nlabel = {}\n"),
            Json::parse(R"({"among": {}, "count": 0, "label": {}})"));
  EXPECT_EQ(rendered_spec(HEAD("Placement") META "[spec]\namong = {}\ncount = 3\nlabel = { zone = \"a\" }\n"
                                                 "spread = \"even\"\ngrace = \"10m\"\n"),
            Json::parse(R"({"among": {}, "count": 3, "label": {"zone": "a"},
                            "spread": "even", "grace": "10m"})"));
}

TEST(ObjectToValue, SettingsWithEmptyBodiesRenderAnEmptySpec) {
  for (const char* name : {"telegraf", "elastic-agent", "vector", "journeys", "retention", "assistant"}) {
    std::string text = std::string(HEAD("Settings")) + "[metadata]\nname = \"" + name + "\"\nowner = \"p\"\n[spec]\n";
    EXPECT_EQ(rendered_spec(text), Json::object()) << name;
  }
  EXPECT_EQ(rendered_spec(HEAD("Settings") "[metadata]\nname = \"telegraf\"\nowner = \"p\"\n"
                                           "[spec]\nrenderLevel = 2\nheartbeat = { logLimit = 5 }\n"
                                           "[spec.status]\nwarn = \"1m\"\n"),
            Json::parse(R"({"renderLevel": 2, "heartbeat": {"logLimit": 5},
                            "status": {"warn": "1m"}})"));
  EXPECT_EQ(rendered_spec(HEAD("Settings") "[metadata]\nname = \"journeys\"\nowner = \"p\"\n"
                                           "[spec]\nmetricLabels = []\npassedRunsKept = 3\n"),
            Json::parse(R"({"passedRunsKept": 3})"));
}

}  // namespace
}  // namespace qm
