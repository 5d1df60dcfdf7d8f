// Typed bodies (Secret, Journey, Settings, policies, Placement) read through
// the body check: each case is a body in TOML and the one message expected,
// path included, or "ok".
#include <gtest/gtest.h>

#include "objects_test_util.h"

namespace qm {
namespace {

using testing::message_of;
using testing::toml;

struct BodyCase {
  SpecKind kind;
  const char* name;  // metadata name (chooses the Settings record)
  const char* body;  // TOML text of the spec table
  const char* expected;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.body; }

class BodyMessages : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyMessages, GiveTheExpectedMessage) {
  const auto& c = GetParam();
  EXPECT_EQ(message_of(check_object_body(c.kind, c.name, toml(c.body))), c.expected);
}

constexpr auto S = SpecKind::Secret;
constexpr auto J = SpecKind::Journey;
constexpr auto R = SpecKind::RolloutPolicy;
constexpr auto A = SpecKind::ApprovalPolicy;
constexpr auto P = SpecKind::Placement;
constexpr auto T = SpecKind::Settings;

#define J_BASE "interval = \"5m\"\ntimeout = \"1m\"\nselector = {}\nscript = \"s.js\"\n"
#define R_BASE "appliesTo = { agentKinds = [\"telegraf\"] }\n"
#define P_BASE "among = {}\nlabel = { zone = \"a\" }\n"

INSTANTIATE_TEST_SUITE_P(
    Secret, BodyMessages,
    ::testing::Values(BodyCase{S, "s", "grant = {}", "ok"}, BodyCase{S, "s", "grant = {}\nconstraints = {}", "ok"},
                      BodyCase{S, "s", "grant = {}\nminAssurance = \"medium\"",
                               "minAssurance: unknown variant `medium`, expected `low` or `high`"},
                      BodyCase{S, "s", "grant = {}\nminAssurance = \"High\"",
                               "minAssurance: unknown variant `High`, expected `low` or `high`"},
                      BodyCase{S, "s", "grant = {}\nminAssurance = { high = {} }",
                               "minAssurance.high: invalid type: map, expected unit"},
                      BodyCase{S, "s", "grant = {}\nminAssurance = {}",
                               "minAssurance: invalid value: map, expected map with a single key"},
                      BodyCase{S, "s", "grant = {}\nminAssurance = { low = 1, high = 2 }",
                               "minAssurance: invalid value: map, expected map with a single key"},
                      BodyCase{S, "s", "grant = {}\nminAssurance = 1",
                               "minAssurance: invalid type: integer `1`, expected string or map"},
                      BodyCase{S, "s", "minAssurance = \"high\"", "missing field `grant`"},
                      BodyCase{S, "s", "grant = {}\nowner = \"x\"",
                               "owner: unknown field `owner`, expected one of `minAssurance`, `grant`, "
                               "`constraints`"},
                      // Keys are read in byte order: the bad grant comes before zzz.
                      BodyCase{S, "s", "grant = 5\nzzz = 1", "grant: selector must be a table"},
                      BodyCase{S, "s", "grant = \"env=prod\"", "grant: selector must be a table"},
                      BodyCase{S, "s", "grant = {}\nconstraints = { charset = \"ascii\" }",
                               "constraints.charset: unknown variant `ascii`, expected `any` or `printable`"},
                      BodyCase{S, "s", "grant = {}\nconstraints = { length = 3 }",
                               "constraints.length: unknown field `length`, expected `charset` or `maxLength`"},
                      BodyCase{S, "s", "grant = {}\nconstraints = { maxLength = 4294967296 }",
                               "constraints.maxLength: invalid value: integer `4294967296`, expected u32"},
                      BodyCase{S, "s", "grant = {}\nconstraints = { maxLength = 0 }", "ok"}));

INSTANTIATE_TEST_SUITE_P(
    Journey, BodyMessages,
    ::testing::Values(
        BodyCase{J, "j", J_BASE, "ok"}, BodyCase{J, "j", "timeout = \"1m\"\nselector = {}", "missing field `interval`"},
        BodyCase{J, "j", "interval = \"5m\"\ntimeout = \"1m\"\nselector = {}", "missing field `script`"},
        BodyCase{J, "j", J_BASE "Interval = 1",
                 "Interval: unknown field `Interval`, expected one of `interval`, `timeout`, "
                 "`selector`, `browser`, `desktop`, `secrets`, `script`, `evidence`"},
        BodyCase{J, "j", "timeout = 1\ninterval = 2", "interval: invalid type: integer `2`, expected a string"},
        BodyCase{J, "j", "browser = \"chrome\"\ntimeout = 1",
                 "browser: invalid type: string \"chrome\", expected struct Browser"},
        BodyCase{J, "j", J_BASE "evidence = \"no\"", "evidence: invalid type: string \"no\", expected a boolean"},
        BodyCase{J, "j", J_BASE "secrets = { api = \"mail_relay\" }",
                 "secrets.api: invalid type: string \"mail_relay\", expected struct SecretRef"},
        BodyCase{J, "j", J_BASE "secrets = []", "secrets: invalid type: sequence, expected a map"},
        BodyCase{J, "j", J_BASE "secrets = { api = { name = \"x\" } }",
                 "secrets.api.name: unknown field `name`, expected `secretRef`"},
        BodyCase{J, "j", J_BASE "secrets = { api = {} }", "secrets.api: missing field `secretRef`"},
        BodyCase{J, "j", J_BASE "browser = {}", "browser: missing field `startUrl`"},
        BodyCase{J, "j", J_BASE "browser = []", "browser: invalid length 0, expected struct Browser with 3 elements"},
        BodyCase{J, "j", J_BASE "browser = { startUrl = \"x\", viewport = { width = 1280 } }",
                 "browser.viewport: missing field `height`"},
        BodyCase{J, "j", J_BASE "browser = { startUrl = \"x\", viewport = { width = -1, height = 8 } }",
                 "browser.viewport.width: invalid value: integer `-1`, expected u32"},
        BodyCase{J, "j", J_BASE "browser = { startUrl = \"x\", viewport = { width = 1280.5, height = 8 } }",
                 "browser.viewport.width: invalid type: floating point `1280.5`, expected u32"},
        BodyCase{J, "j", J_BASE "browser = { startUrl = \"x\", viewport = { width = 1280.0, height = 8 } }",
                 "browser.viewport.width: invalid type: floating point `1280.0`, expected u32"},
        BodyCase{J, "j", J_BASE "browser = { startUrl = \"x\", viewport = { depth = 1 } }",
                 "browser.viewport.depth: unknown field `depth`, expected `width` or `height`"},
        BodyCase{J, "j", J_BASE "browser = { startUrl = \"x\", viewport = [1280, 800] }", "ok"},
        BodyCase{J, "j", J_BASE "browser = { startUrl = \"x\", viewport = [1280] }",
                 "browser.viewport: invalid length 1, expected struct Viewport with 2 elements"},
        BodyCase{J, "j", J_BASE "browser = { startUrl = \"x\", viewport = [1280, 800, 1] }",
                 "browser.viewport: invalid length 3, expected fewer elements in array"},
        BodyCase{J, "j", J_BASE "browser = { startUrl = \"x\", allowHosts = [\"a\", \"b\", 5] }",
                 "browser.allowHosts[2]: invalid type: integer `5`, expected a string"},
        BodyCase{J, "j", J_BASE "desktop = []", "desktop: invalid length 0, expected struct Desktop with 1 element"},
        BodyCase{J, "j", J_BASE "desktop = { app = \"calc\", args = [] }",
                 "desktop.args: unknown field `args`, expected `app`"},
        BodyCase{J, "j", J_BASE "desktop = true", "desktop: invalid type: boolean `true`, expected struct Desktop"}));

INSTANTIATE_TEST_SUITE_P(
    Settings, BodyMessages,
    ::testing::Values(
        BodyCase{T, "telegraf", "", "ok"}, BodyCase{T, "elastic-agent", "", "ok"}, BodyCase{T, "vector", "", "ok"},
        BodyCase{T, "journeys", "", "ok"}, BodyCase{T, "retention", "", "ok"}, BodyCase{T, "assistant", "", "ok"},
        BodyCase{T, "telegraf", "renderLevel = 0", "ok"},
        BodyCase{T, "telegraf", "renderLevel = -1", "renderLevel: invalid value: integer `-1`, expected u32"},
        BodyCase{T, "telegraf", "renderLevel = \"2\"", "renderLevel: invalid type: string \"2\", expected u32"},
        BodyCase{T, "journeys", "metricLabels = \"team\"",
                 "metricLabels: invalid type: string \"team\", expected a sequence"},
        BodyCase{T, "journeys", "metricLabels = [\"team\", 3]",
                 "metricLabels[1]: invalid type: integer `3`, expected a string"},
        BodyCase{T, "telegraf", "heartbeat = { level = \"info\" }",
                 "heartbeat.level: unknown field `level`, expected one of `interval`, `logLevel`, "
                 "`logLimit`"},
        BodyCase{T, "telegraf", "status = { error = \"5m\" }",
                 "status.error: unknown field `error`, expected `fail` or `warn`"},
        BodyCase{T, "retention", "auditEvents = \"1d\"",
                 "auditEvents: unknown field `auditEvents`, expected one of `statusEvents`, "
                 "`agentLogs`, `secretDeliveries`, `artifactsUnreferenced`, `silentAgents`"},
        BodyCase{T, "elastic-agent", "pollInterval = \"1s\"",
                 "pollInterval: unknown field `pollInterval`, expected `renderLevel` or "
                 "`pollTimeout`"},
        BodyCase{T, "Telegraf", "",
                 "unknown Settings object \"Telegraf\"; expected one of telegraf, elastic-agent, "
                 "vector, journeys, retention, assistant"},
        BodyCase{T, "pipelines", "renderLevel = 1",
                 "unknown Settings object \"pipelines\"; expected one of telegraf, elastic-agent, "
                 "vector, journeys, retention, assistant"}));

INSTANTIATE_TEST_SUITE_P(
    Policies, BodyMessages,
    ::testing::Values(BodyCase{R, "r", R_BASE "stages = []", "ok"}, BodyCase{R, "r", "", "missing field `appliesTo`"},
                      BodyCase{R, "r", R_BASE, "missing field `stages`"},
                      BodyCase{R, "r", "appliesTo = { agentKinds = [\"telegraf\", \"fluentd\"] }\nstages = []",
                               "appliesTo.agentKinds[1]: unknown variant `fluentd`, expected one of `telegraf`, "
                               "`elastic-agent`, `quillmarsh-agent`, `vector`"},
                      BodyCase{R, "r", "appliesTo = [\"telegraf\"]\nstages = []",
                               "appliesTo[0]: invalid type: string \"telegraf\", expected a sequence"},
                      BodyCase{R, "r", "appliesTo = [[\"telegraf\"]]\nstages = []", "ok"},
                      BodyCase{R, "r", R_BASE "stages = []\nguardrails = { minInSyncRatio = \"0.9\" }",
                               "guardrails.minInSyncRatio: invalid type: string \"0.9\", expected f64"},
                      BodyCase{R, "r", R_BASE "stages = []\nguardrails = { maxFailures = 2 }",
                               "guardrails.maxFailures: unknown field `maxFailures`, expected one of "
                               "`minInSyncRatio`, `maxHealthRegression`, `maxNotReporting`"},
                      BodyCase{R, "r", R_BASE "stages = [{ name = \"a\", selector = {} }, { name = \"b\" }]",
                               "stages[1]: missing field `selector`"},
                      BodyCase{R, "r", R_BASE "stages = [{ name = \"a\", selector = {}, bakeTim = \"1h\" }]",
                               "stages[0].bakeTim: unknown field `bakeTim`, expected one of `name`, "
                               "`selector`, `bakeTime`"},
                      BodyCase{R, "r", R_BASE "stages = [{ namee = \"x\" }]",
                               "stages[0].namee: unknown field `namee`, expected one of `name`, `selector`, "
                               "`bakeTime`"},
                      BodyCase{R, "r", R_BASE "stages = [{ bakeTime = 5, name = 6 }]",
                               "stages[0].bakeTime: invalid type: integer `5`, expected a string"},
                      BodyCase{R, "r", R_BASE "stages = [[\"canary\", {}, \"1h\", \"x\"]]",
                               "stages[0]: invalid length 4, expected fewer elements in array"},
                      BodyCase{R, "r", R_BASE "stages = [[\"canary\"]]",
                               "stages[0]: invalid length 1, expected struct Stage with 3 elements"},
                      BodyCase{R, "r", R_BASE "stages = [[\"canary\", 5]]", "stages[0][1]: selector must be a table"},
                      BodyCase{R, "r", R_BASE "stages = [[\"canary\", {}]]", "ok"},
                      BodyCase{A, "a", "anyHost = \"env=prod\"", "anyHost: selector must be a table"},
                      BodyCase{A, "a", "", "missing field `anyHost`"},
                      BodyCase{A, "a", "anyHost = {}\nhost = 1", "host: unknown field `host`, expected `anyHost`"}));

INSTANTIATE_TEST_SUITE_P(
    Placement, BodyMessages,
    ::testing::Values(BodyCase{P, "p", P_BASE "count = 4294967295", "ok"},
                      BodyCase{P, "p", "among = {}", "missing field `count`"},
                      BodyCase{P, "p", "among = {}\ncount = 1", "missing field `label`"},
                      BodyCase{P, "p", P_BASE "count = 2.5", "count: invalid type: floating point `2.5`, expected u32"},
                      BodyCase{P, "p", P_BASE "count = 2.0", "count: invalid type: floating point `2.0`, expected u32"},
                      BodyCase{P, "p", P_BASE "count = 4294967296",
                               "count: invalid value: integer `4294967296`, expected u32"},
                      BodyCase{P, "p", P_BASE "count = -1", "count: invalid value: integer `-1`, expected u32"},
                      BodyCase{P, "p", "among = {}\ncount = 1\nlabel = { zone = 1 }",
                               "label.zone: invalid type: integer `1`, expected a string"},
                      BodyCase{P, "p", "among = {}\ncount = 1\nlabel = { \"a.b\" = 5 }",
                               "label.a.b: invalid type: integer `5`, expected a string"},
                      BodyCase{P, "p", "among = {}\ncount = 0\nlabel = {}", "ok"}));

// Bodies that are not tables fail at the root: the message has no path.
TEST(TypedBodies, FailureOfTheBodyItselfHasNoPath) {
  EXPECT_EQ(message_of(check_object_body(SpecKind::Settings, "telegraf", Json(5))),
            "invalid type: integer `5`, expected struct TelegrafSettings");
  EXPECT_EQ(message_of(check_object_body(SpecKind::Journey, "j", Json("x"))),
            "invalid type: string \"x\", expected struct Journey");
}

TEST(TypedBodies, PositionalFormsCountToTheFirstMissingRequiredField) {
  struct Case {
    SpecKind kind;
    Json body;
    const char* expected;
  };
  const Case cases[] = {
      {SpecKind::Secret, Json::array(), "invalid length 1, expected struct Secret with 3 elements"},
      {SpecKind::Journey, Json::array({"i", "t"}), "invalid length 2, expected struct Journey with 8 elements"},
      {SpecKind::Journey, Json::array({"i", "t", Json::object()}),
       "invalid length 6, expected struct Journey with 8 elements"},
      {SpecKind::Journey, Json::array({"i", "t", Json::object(), nullptr, nullptr, Json::object()}),
       "invalid length 6, expected struct Journey with 8 elements"},
      {SpecKind::Journey, Json::array({"i", "t", Json::object(), nullptr, nullptr, Json::object(), "s"}), "ok"},
      {SpecKind::Placement, Json::array({Json::object(), 2}),
       "invalid length 3, expected struct Placement with 5 elements"},
      {SpecKind::RolloutPolicy, Json::array(), "invalid length 0, expected struct RolloutPolicy with 3 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(check_object_body(c.kind, "x", c.body)), c.expected) << c.body.dump();
  }
  EXPECT_EQ(message_of(check_object_body(SpecKind::Settings, "retention", Json::array())), "ok");
  EXPECT_EQ(message_of(check_object_body(SpecKind::Settings, "retention", Json::array({"a", "b", "c", "d", "e", "f"}))),
            "invalid length 6, expected fewer elements in array");
  EXPECT_EQ(message_of(check_object_body(SpecKind::Settings, "assistant", Json::array({"a", "b", "c"}))),
            "invalid length 3, expected fewer elements in array");
}

// ---- Values read --------------------------------------------------------------

template <class T>
T body_of(SpecKind kind, const char* name, const char* text) {
  auto body = check_object_body(kind, name, toml(text));
  EXPECT_TRUE(body.ok()) << message_of(body);
  if (!body.ok()) return T{};
  if constexpr (std::is_same_v<T, TelegrafSettings> || std::is_same_v<T, AssistantSettings> ||
                std::is_same_v<T, JourneySettings>) {
    return std::get<T>(std::get<SettingsSpec>(*body));
  } else {
    return std::get<T>(*body);
  }
}

TEST(TypedBodies, DefaultsOfAbsentFields) {
  auto secret = body_of<Secret>(SpecKind::Secret, "s", "grant = {}");
  EXPECT_EQ(secret.min_assurance, Assurance::Low);
  EXPECT_FALSE(secret.constraints.has_value());

  auto constrained = body_of<Secret>(SpecKind::Secret, "s", "grant = {}\nconstraints = {}");
  ASSERT_TRUE(constrained.constraints.has_value());
  EXPECT_EQ(constrained.constraints->charset, Charset::Any);
  EXPECT_FALSE(constrained.constraints->max_length.has_value());

  auto journey = body_of<Journey>(SpecKind::Journey, "j", J_BASE "browser = { startUrl = \"x\" }");
  EXPECT_TRUE(journey.evidence);
  EXPECT_TRUE(journey.secrets.empty());
  ASSERT_TRUE(journey.browser.has_value());
  EXPECT_TRUE(journey.browser->allow_hosts.empty());
  EXPECT_FALSE(journey.browser->viewport.has_value());
  EXPECT_FALSE(journey.desktop.has_value());

  auto policy = body_of<RolloutPolicy>(SpecKind::RolloutPolicy, "r", R_BASE "stages = []");
  EXPECT_EQ(policy.guardrails, Guardrails{});
}

TEST(TypedBodies, ValuesAsWritten) {
  auto journey = body_of<Journey>(SpecKind::Journey, "j",
                                  J_BASE "evidence = false\nsecrets = { api = { secretRef = \"mail_relay\" } }");
  EXPECT_FALSE(journey.evidence);
  ASSERT_EQ(journey.secrets.size(), 1u);
  EXPECT_EQ(journey.secrets.at("api").secret_ref, "mail_relay");

  auto policy = body_of<RolloutPolicy>(SpecKind::RolloutPolicy, "r",
                                       "appliesTo = { agentKinds = [\"vector\", \"vector\"] }\n"
                                       "stages = [[\"canary\", {}]]\nguardrails = { minInSyncRatio = 1 }");
  EXPECT_EQ(policy.applies_to.agent_kinds, (std::vector<AgentKind>{AgentKind::Vector, AgentKind::Vector}));
  ASSERT_EQ(policy.stages.size(), 1u);
  EXPECT_EQ(policy.stages[0].name, "canary");
  EXPECT_FALSE(policy.stages[0].bake_time.has_value());
  EXPECT_EQ(policy.guardrails.min_in_sync_ratio, std::optional<double>(1.0));

  auto placement = body_of<Placement>(SpecKind::Placement, "p", P_BASE "count = 4294967295");
  EXPECT_EQ(placement.count, 4294967295u);

  auto telegraf = body_of<TelegrafSettings>(
      SpecKind::Settings, "telegraf", "heartbeat = { interval = \"30s\", logLimit = 500 }\nstatus = { fail = \"5m\" }");
  ASSERT_TRUE(telegraf.heartbeat.has_value());
  EXPECT_EQ(telegraf.heartbeat->interval, std::optional<std::string>("30s"));
  EXPECT_EQ(telegraf.heartbeat->log_limit, std::optional<std::uint32_t>(500));
  EXPECT_FALSE(telegraf.heartbeat->log_level.has_value());
  ASSERT_TRUE(telegraf.status.has_value());
  EXPECT_FALSE(telegraf.status->warn.has_value());
  EXPECT_FALSE(telegraf.render_level.has_value());

  auto journeys = body_of<JourneySettings>(SpecKind::Settings, "journeys", "");
  EXPECT_TRUE(journeys.metric_labels.empty());

  auto assistant = check_object_body(SpecKind::Settings, "assistant", Json::array({"m"}));
  ASSERT_TRUE(assistant.ok());
  const auto& settings = std::get<AssistantSettings>(std::get<SettingsSpec>(*assistant));
  EXPECT_EQ(settings.default_model, std::optional<std::string>("m"));
  EXPECT_FALSE(settings.prompt_addendum.has_value());
}

}  // namespace
}  // namespace qm
