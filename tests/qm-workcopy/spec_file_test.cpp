#include "qm-workcopy/spec_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qm-spec/canonical.h"
#include "qm-spec/parse.h"
#include "workcopy_test_support.h"

namespace qm {
namespace {

using Messages = std::vector<std::string>;

#define HEAD(kind) "apiVersion = \"v1alpha1\"\nkind = \"" kind "\"\n"
#define META "[metadata]\nname = \"main\"\nowner = \"platform\"\n"

// The messages of a rejected file, or {"ok"}.
Messages messages(const std::string& path, const std::string& text) {
  auto result = check_spec_file(path, text);
  if (std::holds_alternative<CheckedSpecFile>(result)) return {"ok"};
  Messages out;
  for (const Diagnostic& d : std::get<SpecDiagnostics>(result)) out.push_back(d.message);
  return out;
}

TEST(SpecPathRule, AcceptsOnlyPlainRelativeTomlPaths) {
  const std::string long_dir = "layers/" + std::string(1024 - 7 - 5, 'a');
  const struct {
    std::string path;
    bool valid;
  } cases[] = {
      {"layers/a.toml", true},
      {"x.toml", true},
      {long_dir + ".toml", true},  // exactly 1024 bytes
      {long_dir + "a.toml", false},
      {"", false},
      {".toml", false},
      {"layers/a.TOML", false},
      {"/layers/a.toml", false},
      {"./layers/a.toml", false},
      {"layers/../a.toml", false},
      {"layers//a.toml", false},
      {"layers/.hidden.toml", false},
      {"layers\\a.toml", false},
      {"layers/a\x01.toml", false},
      {"layers/a\xc2\x85.toml", false},  // U+0085, a C1 control
      {"layers/\xc3\xa9.toml", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_spec_path(c.path), c.valid) << c.path;
}

TEST(CheckSpecFile, FatalStagesGiveOneFinding) {
  auto result = check_spec_file("", "x = 1\n");
  ASSERT_TRUE(std::holds_alternative<SpecDiagnostics>(result));
  const Diagnostic& path = std::get<SpecDiagnostics>(result).at(0);
  EXPECT_EQ(path.code, "spec.invalid_path");
  EXPECT_EQ(path.message, "invalid spec path \"\"");
  EXPECT_EQ(path.file, "");
  EXPECT_EQ(path.level, Level::Syntax);
  EXPECT_EQ(path.severity, Severity::Error);

  EXPECT_EQ(messages("layers\\a.toml", ""), Messages{"invalid spec path \"layers\\\\a.toml\""});
  EXPECT_EQ(messages("layers/a\nb.toml", ""), Messages{"invalid spec path \"layers/a\\nb.toml\""});

  // A syntax error hides every later finding, even a wrong name and directory.
  auto syntax = check_spec_file("bundles/x.toml", HEAD("Layer") "[metadata]\nname = \"Bad_Name\"\nowner = = 1\n");
  ASSERT_TRUE(std::holds_alternative<SpecDiagnostics>(syntax));
  const SpecDiagnostics& list = std::get<SpecDiagnostics>(syntax);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].code, "spec.syntax");
  EXPECT_EQ(list[0].line, 5u);
  EXPECT_FALSE(list[0].path);

  auto schema = check_spec_file("layers/x.toml", HEAD("Layer") "[metadata]\nname = \"x\"\n");
  ASSERT_TRUE(std::holds_alternative<SpecDiagnostics>(schema));
  EXPECT_EQ(std::get<SpecDiagnostics>(schema).at(0).code, "spec.schema");
  EXPECT_EQ(std::get<SpecDiagnostics>(schema).at(0).message, "metadata: missing field `owner`");
  EXPECT_FALSE(std::get<SpecDiagnostics>(schema).at(0).line);
}

#define LAYER_SPEC "[spec]\nprecedence = 1\nagentKind = \"telegraf\"\nselector = {}\n"

TEST(CheckSpecFile, CollectsEveryFindingSortedByMessage) {
  const std::string bad_layer = HEAD("Layer") "[metadata]\nname = \"Bad_Name\"\nowner = \"-ops\"\n" LAYER_SPEC;
  EXPECT_EQ(messages("bundles/x.toml", bad_layer),
            (Messages{"a Layer must live under layers/", "invalid Layer name \"Bad_Name\"",
                      "owner \"-ops\" is not a team slug"}));
  EXPECT_EQ(messages("bundles/x.toml", HEAD("Layer") META LAYER_SPEC), Messages{"a Layer must live under layers/"});
  EXPECT_EQ(messages("x.toml", HEAD("Layer") META LAYER_SPEC), Messages{"a Layer must live under layers/"});

  auto labelled =
      check_spec_file("layers/x.toml", HEAD("Layer") META "labels = { env = \"a\\nb\", Bad = \"x\" }\n" LAYER_SPEC);
  ASSERT_TRUE(std::holds_alternative<SpecDiagnostics>(labelled));
  const SpecDiagnostics& labels = std::get<SpecDiagnostics>(labelled);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].message, "invalid label \"Bad\"");
  EXPECT_EQ(labels[1].message, "invalid label \"env\"");
  EXPECT_EQ(labels[1].path, "metadata.labels");
  EXPECT_EQ(labels[1].code, "spec.invalid_label");

  EXPECT_EQ(messages("secrets/m.toml",
                     HEAD("Secret") "[metadata]\nname = \"Mail_Relay2\"\nowner = \"p\"\n[spec]\ngrant = {}\n"),
            Messages{"ok"});
  EXPECT_EQ(messages("layers/m.toml", HEAD("Layer") "[metadata]\nname = \"Mail_Relay2\"\nowner = \"p\"\n" LAYER_SPEC),
            Messages{"invalid Layer name \"Mail_Relay2\""});
}

struct KindCase {
  std::string name;
  std::string path;
  std::string text;
  Messages expected;
};

std::string journey(const std::string& spec) {
  return HEAD("Journey") META "[spec]\ninterval = \"5m\"\nselector = {}\nscript = \"x\"\n" + spec;
}

const char* kBrowser = "browser = { startUrl = \"https://a.example\" }\n";

TEST(CheckSpecFile, KindRules) {
  const std::string big_script(262144, 'x');
  const KindCase cases[] = {
      {"journey timeout at the bound", "journeys/j.toml", journey("timeout = \"60s500ms\"\n") + kBrowser, {"ok"}},
      {"journey timeout over",
       "journeys/j.toml",
       journey("timeout = \"61s\"\n") + kBrowser,
       {"timeout is at most 60s"}},
      {"journey timeout unparsable",
       "journeys/j.toml",
       journey("timeout = \"soon\"\n") + kBrowser,
       {"invalid duration \"soon\""}},
      {"journey script at the bound",
       "journeys/j.toml",
       HEAD("Journey") META "[spec]\ninterval = \"5m\"\ntimeout = \"5s\"\nselector = {}\nscript = \"" + big_script +
           "\"\n" + kBrowser,
       {"ok"}},
      // The reader's string limit is the script limit, so a longer script
      // never gets past the syntax stage.
      {"journey script over",
       "journeys/j.toml",
       HEAD("Journey") META "[spec]\ninterval = \"5m\"\ntimeout = \"5s\"\nselector = {}\nscript = \"x" + big_script +
           "\"\n" + kBrowser,
       {"string of 262145 bytes, the limit is 262144"}},
      {"journey with both targets",
       "journeys/j.toml",
       journey("timeout = \"5s\"\ndesktop = { app = \" \" }\nbrowser = { startUrl = \"ftp://x\" }\n"),
       {"a journey has either browser or desktop"}},
      {"journey blank app",
       "journeys/j.toml",
       journey("timeout = \"5s\"\ndesktop = { app = \" \" }\n"),
       {"desktop.app names the app to start"}},
      {"journey bare http start",
       "journeys/j.toml",
       journey("timeout = \"5s\"\nbrowser = { startUrl = \"http://\" }\n"),
       {"ok"}},
      {"journey secrets",
       "journeys/j.toml",
       journey("timeout = \"5s\"\n") + kBrowser + "[spec.secrets]\n\"bad-name\" = { secretRef = \"bad-name\" }\n",
       {"secret name \"bad-name\" must match [A-Za-z0-9_]+", "secretRef \"bad-name\" is not a Secret name"}},
      {"rollout without stages and two guardrails",
       "policies/rollout/r.toml",
       HEAD("RolloutPolicy") META "[spec]\nappliesTo = { agentKinds = [] }\nstages = "
                                  "[]\n[spec.guardrails]\nminInSyncRatio = 1.5\nmaxNotReporting = -0.1\n",
       {"a RolloutPolicy needs at least one stage", "guardrails are ratios between 0 and 1",
        "guardrails are ratios between 0 and 1"}},
      {"retention silent agents",
       "settings/r.toml",
       HEAD("Settings") "[metadata]\nname = \"retention\"\nowner = \"p\"\n[spec]\nsilentAgents = \"23h\"\nagentLogs = "
                        "\"x\"\n",
       {"invalid duration \"x\"", "silentAgents \"23h\" is shorter than 1d"}},
      {"retention a day in seconds",
       "settings/r.toml",
       HEAD("Settings") "[metadata]\nname = \"retention\"\nowner = \"p\"\n[spec]\nsilentAgents = \"86400s\"\n",
       {"ok"}},
      {"telegraf render level",
       "settings/t.toml",
       HEAD("Settings") "[metadata]\nname = \"telegraf\"\nowner = \"p\"\n[spec]\nrenderLevel = 0\n",
       {"renderLevel starts at 1"}},
      {"route with an extra key",
       "routes/r.toml",
       HEAD("Route") META
       "[spec]\nagentKind = \"telegraf\"\n[spec.output]\nplugin = \"outputs.file\"\noptions = {}\nextra = 1\n",
       {"a telegraf route's output is { plugin = \"outputs.<plugin>\", options = { \u2026 } }"}},
      {"vector route with a sink",
       "routes/r.toml",
       HEAD("Route") META "[spec]\nagentKind = \"vector\"\n[spec.output]\nplugin = \"sinks.file\"\n",
       {"ok"}},
      {"telegraf route with a sink",
       "routes/r.toml",
       HEAD("Route") META "[spec]\nagentKind = \"telegraf\"\n[spec.output]\nplugin = \"sinks.file\"\n",
       {"a telegraf route's output is { plugin = \"outputs.<plugin>\", options = { \u2026 } }"}},
      {"placement without a label",
       "placements/p.toml",
       HEAD("Placement") META "[spec]\namong = {}\ncount = 1\nlabel = {}\n",
       {"label sets exactly one key"}},
      {"placement with a bad label among two",
       "placements/p.toml",
       HEAD("Placement") META "[spec]\namong = {}\ncount = 1\nlabel = { a = \"1\", B = \"2\" }\nspread = \"-x\"\n",
       {"invalid label \"B\"", "invalid spread key \"-x\"", "label sets exactly one key"}},
      {"settings instance that is raw",
       "layers/l.toml",
       HEAD("Layer") META LAYER_SPEC "[spec.instances.\"settings.agent\"]\nraw = \"x\"\n",
       {"settings instances cannot be raw"}},
      {"instance keys",
       "layers/l.toml",
       HEAD("Layer") META LAYER_SPEC
       "[spec.instances.\"inputs.cpu.a.b\"]\n[spec.instances.\"inputs.CPU\"]\n[spec.instances.\"inputs.cpu.host-a\"]\n",
       {"instance key \"inputs.CPU\" must be <section>.<plugin>[.<name>]",
        "instance key \"inputs.cpu.a.b\" must be <section>.<plugin>[.<name>]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(messages(c.path, c.text), c.expected) << c.name;
}

TEST(InstanceKey, RulesPerAgentKind) {
  const struct {
    AgentKind kind;
    std::string key;
    std::string message;
  } cases[] = {
      {AgentKind::Telegraf, "inputs.cpu", ""},
      {AgentKind::Telegraf, "inputs.cpu.host-a", ""},
      {AgentKind::Telegraf, "settings.agent.flush_interval", ""},
      {AgentKind::Telegraf, "settings", "instance key \"settings\": settings keys are settings.agent[.<part>]"},
      {AgentKind::Telegraf, "inputs.cpu.a.b", "instance key \"inputs.cpu.a.b\" must be <section>.<plugin>[.<name>]"},
      {AgentKind::Vector, "settings.agent",
       "instance key \"settings.agent\": settings keys are settings.global[.<part>]"},
      {AgentKind::Vector, "settings.global", ""},
      {AgentKind::Vector, "inputs.x",
       "instance key \"inputs.x\": section must be one of sources, transforms, sinks, enrichment_tables, settings"},
      {AgentKind::ElasticAgent, "inputs.system-metrics", ""},
      {AgentKind::ElasticAgent, "inputs.a.b", "instance key \"inputs.a.b\": elastic-agent inputs are inputs.<id>"},
      {AgentKind::ElasticAgent, "outputs.default",
       "instance key \"outputs.default\": section must be one of inputs, settings"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_instance_key(c.kind, c.key).value_or(""), c.message) << c.key;
}

TEST(CanonicalSpecText, IsTheCheckedCanonicalText) {
  // Keys out of order and odd spacing come back in canonical form.
  const std::string messy =
      "kind = \"Layer\"\napiVersion   = \"v1alpha1\"\n[spec]\nagentKind = \"telegraf\"\n"
      "selector = {}\nprecedence = 10\n[metadata]\nowner = \"platform\"\nname = \"cpu\"\n";
  auto canonical = canonical_spec_text("layers/cpu.toml", messy);
  ASSERT_TRUE(std::holds_alternative<std::string>(canonical));
  auto checked = check_spec_file("layers/cpu.toml", messy);
  EXPECT_EQ(std::get<std::string>(canonical), std::get<CheckedSpecFile>(checked).canonical);
  EXPECT_EQ(std::get<std::string>(canonical),
            "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"cpu\"\nowner = \"platform\"\n\n"
            "[spec]\nprecedence = 10\nagentKind = \"telegraf\"\nselector = {}\n");
  EXPECT_EQ(std::get<CheckedSpecFile>(checked).path, "layers/cpu.toml");

  auto rejected = canonical_spec_text("bundles/x.toml", messy);
  auto rejected_checked = check_spec_file("bundles/x.toml", messy);
  EXPECT_EQ(std::get<SpecDiagnostics>(rejected), std::get<SpecDiagnostics>(rejected_checked));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Metadata and selectors are read by the document reader; their faults are
// the one schema finding, and a selector table is written back as read.
TEST(CheckSpecFile, MetadataAndSelectorValues) {
  const std::string layer_spec = LAYER_SPEC;
  const std::pair<std::string, std::string> cases[] = {
      {"[metadata]\nname = \"a\"\n", "metadata: missing field `owner`"},
      {"[metadata]\ndescription = \"d\"\n", "metadata: missing field `name`"},
      {"[metadata]\nname = \"a\"\nowner = \"p\"\nteam = \"x\"\n",
       "metadata: unknown field `team`, expected one of `name`, `owner`, `description`, `labels`"},
      {"[metadata]\nname = \"a\"\nowner = \"p\"\nlabels = { env = 1 }\n",
       "metadata: invalid type: integer `1`, expected a string"},
  };
  for (const auto& [meta, message] : cases)
    EXPECT_EQ(messages("layers/a.toml", HEAD("Layer") + meta + layer_spec), Messages{message}) << meta;
  EXPECT_EQ(
      messages("layers/a.toml", HEAD("Layer") "[metadata]\nname = \"a\"\nowner = \"p\"\nlabels = {}\n" LAYER_SPEC),
      Messages{"ok"});

  EXPECT_EQ(messages("journeys/j.toml", journey("timeout = \"5s\"\n") + kBrowser)[0], "ok");
  const std::string text_selector = HEAD("Journey") META
      "[spec]\ninterval = \"5m\"\ntimeout = \"5s\"\nselector = \"role=synthetic-runner\"\n"
      "script = \"x\"\nbrowser = { startUrl = \"https://a\" }\n";
  EXPECT_EQ(messages("journeys/j.toml", text_selector), Messages{"spec: selector: selector must be a table"});

  const std::string table_selector = HEAD("Journey") META
      "[spec]\ninterval = \"5m\"\ntimeout = \"5s\"\n"
      "selector = { matchLabels = { role = \"synthetic-runner\" } }\n"
      "script = \"x\"\nbrowser = { startUrl = \"https://a\" }\n";
  auto canonical = canonical_spec_text("journeys/j.toml", table_selector);
  ASSERT_TRUE(std::holds_alternative<std::string>(canonical));
  EXPECT_THAT(std::get<std::string>(canonical),
              ::testing::HasSubstr("selector = { matchLabels = { role = \"synthetic-runner\" } }\n"));
  auto placement = canonical_spec_text("placements/p.toml",
                                       HEAD("Placement") META "[spec]\namong = {}\ncount = 1\nlabel = { a = \"1\" }\n");
  ASSERT_TRUE(std::holds_alternative<std::string>(placement));
  EXPECT_THAT(std::get<std::string>(placement), ::testing::HasSubstr("among = {}\n"));
}

// A document the program builds is checked as built when its text is sure
// to read back as the same tree; the outcome must be the one the text itself
// gets, byte for byte, and every other document goes through its text.
Json journey_document(const std::function<void(Json&)>& change) {
  Json document = {{"apiVersion", "v1alpha1"},
                   {"kind", "Journey"},
                   {"metadata", {{"name", "shop"}, {"owner", "platform"}}},
                   {"spec",
                    {{"interval", "5m"},
                     {"timeout", "30s"},
                     {"selector", {{"matchLabels", {{"role", "synthetic-runner"}}}}},
                     {"browser", {{"startUrl", "https://shop.example/"}, {"allowHosts", {"shop.example"}}}},
                     {"script", "app.step(\"a\");\napp.click({ css: \"#b\" });\n"}}}};
  change(document);
  return document;
}

std::string outcome(const std::variant<CheckedSpecFile, SpecDiagnostics>& checked) {
  if (const auto* file = std::get_if<CheckedSpecFile>(&checked)) return "ok\n" + file->canonical;
  std::string out = "rejected\n";
  for (const Diagnostic& d : std::get<SpecDiagnostics>(checked)) out += d.code + ": " + d.message + "\n";
  return out;
}

TEST(CheckSpecDocument, GivesWhatTheTextGetsAndTrustsOnlyTreesThatReadBack) {
  const std::string big(262144, 'x');
  auto spec = [](const char* key, Json value) { return [key, value](Json& d) { d["spec"][key] = value; }; };
  auto description = [](std::string text) { return [text](Json& d) { d["metadata"]["description"] = text; }; };
  const struct {
    std::string name;
    std::string path;
    std::function<void(Json&)> change;
    bool reads_back;
  } cases[] = {
      {"plain", "journeys/shop.toml", [](Json&) {}, true},
      {"non-ASCII and a line separator", "journeys/shop.toml",
       spec("script", "app.step(\"\xc3\x9c \xe2\x80\xa8\");\n// Gr\xc3\xbc\xc3\x9f\x65\n"), true},
      {"quotes and backslashes", "journeys/shop.toml", spec("script", "a = '''x''' + \"\\\\\" + 'y';\n'"), true},
      {"a leading line feed", "journeys/shop.toml", spec("script", "\n\napp.step(\"a\");\n"), true},
      {"script at the string limit", "journeys/shop.toml", spec("script", big), true},
      {"script over the string limit", "journeys/shop.toml", spec("script", big + "x"), false},
      {"carriage return", "journeys/shop.toml", description("Imported: a\r\nb"), false},
      {"NUL in a title", "journeys/shop.toml", description(std::string("a\0b", 3)), false},
      {"C1 control", "journeys/shop.toml", description("a\xc2\x85z"), false},
      {"delete", "journeys/shop.toml", description("a\x7fz"), false},
      {"tab", "journeys/shop.toml", description("a\tb"), true},
      {"viewport", "journeys/shop.toml",
       [](Json& d) {
         d["spec"]["browser"]["viewport"] = {{"width", 1280u}, {"height", 720u}};
       },
       true},
      {"viewport past the signed range", "journeys/shop.toml",
       [](Json& d) {
         d["spec"]["browser"]["viewport"] = {{"width", uint64_t{9223372036854775808u}}, {"height", 720u}};
       },
       false},
      {"a float", "journeys/shop.toml", spec("timeout", 1.5), false},
      {"a null", "journeys/shop.toml", [](Json& d) { d["metadata"]["description"] = nullptr; }, false},
      {"invalid name", "journeys/shop.toml", [](Json& d) { d["metadata"]["name"] = "Web Shop"; }, true},
      {"rule findings", "journeys/shop.toml", spec("timeout", "90s"), true},
      {"structure fault", "journeys/shop.toml", spec("browser", "https://a"), true},
      {"wrong directory", "layers/shop.toml", [](Json&) {}, true},
      {"invalid path", "journeys/../shop.toml", [](Json&) {}, true},
      {"odd label keys", "journeys/shop.toml",
       [](Json& d) {
         d["spec"]["selector"]["matchLabels"] = {{"a.b/c d", "x"}, {"\xc3\xa9", "\"q\""}};
       },
       true},
      {"too many keys", "journeys/shop.toml",
       [](Json& d) {
         for (int i = 0; i < 10000; ++i) d["spec"]["selector"]["matchLabels"]["k" + std::to_string(i)] = "v";
       },
       false},
  };
  for (const auto& c : cases) {
    const Json document = journey_document(c.change);
    const std::string text = write_canonical_document(document, SpecKind::Journey, SourceLayout{});
    ASSERT_EQ(reads_back_as_written(document, text), c.reads_back) << c.name;
    if (!c.reads_back) continue;
    auto read = parse_spec_text(text);
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().display();
    EXPECT_EQ(*read, document) << c.name;
    EXPECT_EQ(outcome(check_spec_document(c.path, document)), outcome(check_spec_file(c.path, text))) << c.name;
  }
}

TEST(CheckSpecDocument, ATextOverTheFileLimitIsNotTrusted) {
  Json document = journey_document([](Json& d) {
    for (int i = 0; i < 5; ++i) d["spec"]["browser"]["allowHosts"].push_back(std::string(262144, 'h'));
  });
  const std::string text = write_canonical_document(document, SpecKind::Journey, SourceLayout{});
  ASSERT_GT(text.size(), kSpecFileLimit);
  EXPECT_FALSE(reads_back_as_written(document, text));
}

}  // namespace
}  // namespace qm
