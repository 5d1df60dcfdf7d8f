#include "qm-journey/recorder_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm-spec/parse.h"

namespace qm {
namespace {

using Lines = std::vector<std::string>;

std::optional<CompileFailure> compiles(std::string_view) { return std::nullopt; }

JourneyImportOptions options(std::string name = "checkout") {
  JourneyImportOptions o;
  o.name = std::move(name);
  o.owner = "web-team";
  return o;
}

Result<JourneyImport> import_text(const std::string& recording, const JourneyImportOptions& o = options(),
                                  const ScriptCompiler& compile = compiles) {
  return import_chrome_recording(o, Json::parse(recording), compile);
}

JourneyImport import_ok(const std::string& recording, const JourneyImportOptions& o = options()) {
  auto result = import_text(recording, o);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().display_alternate());
  return result.ok() ? std::move(result).value() : JourneyImport{};
}

std::string import_error(const std::string& recording, const JourneyImportOptions& o = options()) {
  auto result = import_text(recording, o);
  return result.ok() ? std::string("(no error)") : result.error().display_alternate();
}

// The document the import wrote, read back.
Json document_of(const JourneyImport& imported) {
  auto doc = parse_spec_text(imported.content);
  EXPECT_TRUE(doc.ok()) << imported.content;
  return doc.ok() ? *doc : Json();
}

Lines script_lines(const JourneyImport& imported) {
  const std::string script = document_of(imported)["spec"]["script"].get<std::string>();
  EXPECT_TRUE(!script.empty() && script.back() == '\n') << script;
  Lines lines;
  size_t start = 0;
  for (size_t lf = script.find('\n'); lf != std::string::npos; lf = script.find('\n', start)) {
    lines.push_back(script.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

// The script lines between the header and the closing placeholder.
Lines body_lines(const JourneyImport& imported) {
  Lines lines = script_lines(imported);
  if (lines.size() < 3) return lines;
  return Lines(lines.begin() + 1, lines.end() - 2);
}

// The warnings that come from the steps (the fixed ones are dropped).
Lines step_warnings(const JourneyImport& imported) {
  Lines out;
  for (const auto& w : imported.warnings) {
    if (w.rfind("step ", 0) == 0) out.push_back(w);
  }
  return out;
}

const std::string kNavigate = R"({"type":"navigate","url":"https://shop.example/"})";

std::string recording_of(const std::vector<std::string>& steps, const std::string& title = "Shop") {
  std::string out = R"({"title":)" + Json(title).dump() + R"(,"steps":[)";
  for (size_t i = 0; i < steps.size(); ++i) out += (i ? "," : "") + steps[i];
  return out + "]}";
}

TEST(RecorderImport, Failures) {
  EXPECT_EQ(import_error(R"({"title":"x"})", options("Web Shop")),
            "invalid journey: invalid journey name \"Web Shop\"");
  EXPECT_EQ(import_error(R"({"title":"x"})"), "invalid recording: no steps");
  EXPECT_EQ(import_error(R"({"steps":{}})"), "invalid recording: no steps");
  EXPECT_EQ(import_error(R"([1,2])"), "invalid recording: no steps");
  EXPECT_EQ(import_error(R"({"steps":[]})"), "invalid recording: the recording has no navigate step");
  EXPECT_EQ(import_error(R"({"steps":[{"type":"navigate"}]})"),
            "invalid recording: the recording has no navigate step");
  JourneyImportOptions bad_owner = options();
  bad_owner.owner = "Web Team";
  EXPECT_EQ(import_error(recording_of({kNavigate}), bad_owner).rfind("invalid journey: ", 0), 0u);
  JourneyImportOptions bad_interval = options();
  bad_interval.interval = "soon";
  EXPECT_EQ(import_error(recording_of({kNavigate}), bad_interval).rfind("invalid journey: ", 0), 0u);
}

TEST(RecorderImport, MinimalNavigateGivesFiveLines) {
  JourneyImport imported =
      import_ok(R"({"title":"wiki","steps":[{"type":"navigate","url":"https://www.wikipedia.org/"}]})");
  EXPECT_EQ(imported.path, "journeys/checkout.toml");
  EXPECT_EQ(script_lines(imported),
            (Lines{"// Imported from Chrome Recorder: \"wiki\"", "", "app.step(\"www.wikipedia.org/\");",
                   "// TODO(import): recordings contain no assertions; name the main heading and assert what this "
                   "journey proves",
                   "app.waitFor({ role: \"heading\" });"}));
  const Json doc = document_of(imported);
  EXPECT_EQ(doc["metadata"]["name"], "checkout");
  EXPECT_EQ(doc["metadata"]["owner"], "web-team");
  EXPECT_EQ(doc["metadata"]["description"], "Imported from Chrome Recorder: wiki");
  EXPECT_EQ(doc["spec"]["interval"], "5m");
  EXPECT_EQ(doc["spec"]["timeout"], "30s");
  EXPECT_EQ(doc["spec"]["selector"], Json::parse(R"({"matchLabels":{"role":"synthetic-runner"}})"));
  EXPECT_EQ(doc["spec"]["browser"], Json::parse(R"({"startUrl":"https://www.wikipedia.org/",
                                                     "allowHosts":["www.wikipedia.org"]})"));
  EXPECT_EQ(imported.warnings,
            (Lines{"the recording has no assertions: a waitFor on the last page's main heading was added; name it "
                   "and add assertions",
                   "allowHosts lists the recorded pages' hosts (www.wikipedia.org): add the hosts their scripts, "
                   "styles and APIs load from; a run lists the requests it blocked in its output",
                   "selector defaults to matchLabels role=synthetic-runner: adjust it to the runners that should run "
                   "this journey"}));
  EXPECT_TRUE(imported.typed_values.empty());
  EXPECT_EQ(imported.dropped_passwords, 0u);
}

TEST(RecorderImport, StartUrlAsRecordedAndTitles) {
  JourneyImport imported = import_ok(recording_of({
      R"({"type":"navigate","url":"https://Shop.Example:443/a/../login?x=1#f",
          "assertedEvents":[{"type":"other","title":"no"},{"type":"navigation","title":"  Login "},
                            {"type":"navigation","title":"later"}]})",
      R"({"type":"navigate","url":"https://shop.example/cart","assertedEvents":[{"type":"navigation","title":"Login"}]})",
      R"j({"type":"navigate","url":"https://shop.example/x","assertedEvents":[{"type":"navigation","title":"Login (2)"}]})j",
      R"({"type":"navigate","url":"about:blank"})",
      R"({"type":"navigate","url":"not a url"})",
  }));
  EXPECT_EQ(document_of(imported)["spec"]["browser"]["startUrl"], "https://Shop.Example:443/a/../login?x=1#f");
  EXPECT_EQ(
      body_lines(imported),
      (Lines{"", "app.step(\"Login\");", "", "app.step(\"Login (2)\");", "app.navigate(\"https://shop.example/cart\");",
             "", "app.step(\"Login (2)\");", "app.navigate(\"https://shop.example/x\");", "", "app.step(\"blank\");",
             "app.navigate(\"about:blank\");", "", "app.step(\"not a url\");", "app.navigate(\"not a url\");"}));
}

TEST(RecorderImport, SelectorChoiceAndAlternatives) {
  JourneyImport imported = import_ok(recording_of({
      kNavigate,
      R"({"type":"click","selectors":[["#login"],["xpath///html/body/button"],["aria/Log in[role=\"button\"]"]]})",
      R"({"type":"doubleClick","selectors":[["xpath///html/body/button"]]})",
      R"({"type":"click","selectors":[["#host","pierce/#inner"], 7, [], [3], "text/Weiter"]})",
      R"({"type":"click","selectors":[]})",
      R"({"type":"click"})",
  }));
  EXPECT_EQ(body_lines(imported),
            (Lines{"", "app.step(\"shop.example/\");", "// alternatives: #login | xpath///html/body/button",
                   "app.click({ role: \"button\", name: \"Log in\" });",
                   "app.click({ xpath: \"//html/body/button\" }, { count: 2 });",
                   "// alternatives: #host >> pierce/#inner", "app.click({ text: \"Weiter\" });",
                   "// TODO(import): {\"selectors\":[],\"type\":\"click\"}", "// TODO(import): {\"type\":\"click\"}"}));
  EXPECT_EQ(step_warnings(imported),
            (Lines{"step 3: only an XPath or pierce selector ({ xpath: \"//html/body/button\" }); prefer a role and "
                   "name",
                   "step 5: no selector", "step 6: no selector"}));
}

TEST(RecorderImport, RecorderSelectorForms) {
  struct Case {
    std::vector<std::string> parts;
    std::string text;
    int rank;
  };
  const std::vector<Case> cases = {
      {{"#host", "pierce/#inner"}, R"({ pierce: "#inner" })", 4},
      {{"#host", "#inner"}, R"({ pierce: "#inner" })", 4},
      {{"#host", "aria/x"}, R"({ pierce: "aria/x" })", 4},
      {{"aria/"}, R"({ css: "aria/" })", 5},
      {{"aria/Log in"}, R"({ name: "Log in" })", 0},
      {{"aria/Log in[role=\"button\"]"}, R"({ role: "button", name: "Log in" })", 0},
      {{"aria/[role=\"main\"]"}, R"({ role: "main" })", 0},
      {{"aria/a[role=\"x\"]b[role=\"\"]"}, R"({ role: "", name: "a[role=\"x\"]b" })", 0},
      {{"aria/x[role=\"]"}, R"({ name: "x[role=\"]" })", 0},
      {{"text/"}, R"({ text: "" })", 1},
      {{"text/Weiter"}, R"({ text: "Weiter" })", 1},
      {{"xpath///a"}, R"({ xpath: "//a" })", 3},
      {{"pierce/#a"}, R"({ pierce: "#a" })", 3},
      {{"Aria/x"}, R"({ css: "Aria/x" })", 2},
      {{"ab"}, R"({ css: "ab" })", 2},
  };
  for (const auto& c : cases) {
    SelectorCandidate candidate = parse_recorder_selector(c.parts);
    EXPECT_EQ(fmt_element_selector(candidate.selector), c.text) << c.text;
    EXPECT_EQ(candidate.rank, c.rank) << c.text;
  }
  EXPECT_EQ(parse_recorder_selector({"a", "b", "c"}).source, "a >> b >> c");
}

TEST(RecorderImport, InputBeforeTheFirstNavigationIsReportedOnce) {
  JourneyImport imported = import_ok(recording_of({
      R"({"type":"click","selectors":["#a"]})",
      R"({"type":"click","selectors":["#b"]})",
      kNavigate,
      R"({"type":"click","selectors":["#c"]})",
  }));
  EXPECT_EQ(step_warnings(imported), (Lines{"step 1: input before the first navigation"}));
}

TEST(RecorderImport, TypedValuesAndPasswords) {
  JourneyImport imported = import_ok(recording_of({
      kNavigate,
      R"({"type":"change","selectors":[["aria/Name"]],"value":"h\u00e9llo"})",
      R"({"type":"change","selectors":[["aria/PASSWORT"]],"value":"hunter2-a"})",
      R"({"type":"change","selectors":[["#login-pwd"]],"value":"hunter2-b"})",
      R"({"type":"change","selectors":[["#age"]],"value":42})",
      R"({"type":"change","selectors":[["#x"],["aria/Contrase\u00d1a"]],"value":"hunter2-c"})",
  }));
  EXPECT_EQ(body_lines(imported),
            (Lines{"", "app.step(\"shop.example/\");", "app.fill({ name: \"Name\" }, \"h\xc3\xa9llo\");",
                   "// TODO(import): the recorded password was dropped; name its Secret in spec.secrets: password = { "
                   "secretRef = \"…\" }",
                   "app.fill({ name: \"PASSWORT\" }, app.secret(\"password\"));",
                   "// TODO(import): the recorded password was dropped; name its Secret in spec.secrets: password = { "
                   "secretRef = \"…\" }",
                   "app.fill({ css: \"#login-pwd\" }, app.secret(\"password\"));", "app.fill({ css: \"#age\" }, \"\");",
                   "// alternatives: #x",
                   "// TODO(import): the recorded password was dropped; name its Secret in spec.secrets: password = { "
                   "secretRef = \"…\" }",
                   "app.fill({ name: \"ContraseÑa\" }, app.secret(\"password\"));"}));
  EXPECT_EQ(imported.typed_values,
            (std::vector<TypedValue>{{"{ name: \"Name\" }", 5, 4}, {"{ css: \"#age\" }", 0, 9}}));
  EXPECT_EQ(imported.dropped_passwords, 3u);
  EXPECT_EQ(step_warnings(imported),
            (Lines{"step 3: password value dropped; the script fills app.secret(\"password\")",
                   "step 4: password value dropped; the script fills app.secret(\"password\")",
                   "step 6: password value dropped; the script fills app.secret(\"password\")"}));
  EXPECT_EQ(imported.content.find("hunter2"), std::string::npos);
}

TEST(RecorderImport, APasswordInAStepLeftAsANoteIsDroppedToo) {
  JourneyImport imported = import_ok(recording_of({
      kNavigate,
      R"({"type":"change","frame":[0],"selectors":[["#password"]],"value":"hunter2"})",
      R"({"type":"change","target":"https://login.example/","selectors":"pwd","value":"hunter3"})",
      R"({"type":"change","frame":[0],"selectors":[["#user"]],"value":"alice"})",
  }));
  EXPECT_EQ(imported.content.find("hunter"), std::string::npos);
  EXPECT_EQ(imported.dropped_passwords, 2u);
  EXPECT_EQ(body_lines(imported)[2],
            "// TODO(import): {\"frame\":[0],\"selectors\":[[\"#password\"]],\"type\":\"change\",\"value\":\"(password "
            "dropped)\"}");
  EXPECT_EQ(body_lines(imported)[4],
            "// TODO(import): {\"frame\":[0],\"selectors\":[[\"#user\"]],\"type\":\"change\",\"value\":\"alice\"}");
  EXPECT_EQ(step_warnings(imported),
            (Lines{"step 2: runs in another frame or target", "step 3: runs in another frame or target",
                   "step 4: runs in another frame or target"}));
}

TEST(RecorderImport, KeysViewportsFramesAndWaits) {
  JourneyImport imported = import_ok(recording_of({
      R"({"type":"setViewport","width":1280,"height":800})",
      kNavigate,
      R"({"type":"keyDown","key":"Enter"})",
      R"({"type":"keyUp","key":"Enter","url":"https://ignored.example/"})",
      R"({"type":"keyDown","key":"Tab"})",
      R"({"type":"keyUp","key":"Enter"})",
      R"({"type":"keyDown","key":""})",
      R"({"type":"keyUp","key":""})",
      R"({"type":"setViewport","width":0,"height":1})",
      R"({"type":"setViewport","width":-1,"height":1})",
      R"({"type":"setViewport","width":1.5,"height":1})",
      R"({"type":"setViewport","width":10})",
      R"({"type":"setViewport","width":390,"height":844,"frame":[0]})",
      R"({"type":"click","target":"https://ads.example/frame","url":"https://ads.example/","selectors":["#ad"]})",
      R"({"type":"navigate","url":"https://shop.example/next","frame":[]})",
      R"({"type":"waitForElement","selectors":["#spinner"],"visible":false,"count":null})",
      R"({"type":"waitForElement","selectors":["#x"],"visible":"no","operator":">=","properties":{}})",
      R"({"type":"hover","selectors":["#m"]})",
      R"({})",
  }));
  const Json doc = document_of(imported);
  EXPECT_EQ(doc["spec"]["browser"]["viewport"], Json::parse(R"({"width":390,"height":844})"));
  EXPECT_EQ(doc["spec"]["browser"]["allowHosts"], Json::parse(R"(["ads.example","shop.example"])"));
  const Lines body = body_lines(imported);
  const Lines expected = {
      "",
      "app.step(\"shop.example/\");",
      "app.press(\"Enter\");",
      "// TODO(import): {\"key\":\"Tab\",\"type\":\"keyDown\"}",
      "// TODO(import): {\"key\":\"Enter\",\"type\":\"keyUp\"}",
      "// TODO(import): {\"key\":\"\",\"type\":\"keyDown\"}",
      "// TODO(import): {\"key\":\"\",\"type\":\"keyUp\"}",
      "// TODO(import): {\"height\":1,\"type\":\"setViewport\",\"width\":0}",
      "// TODO(import): {\"height\":1,\"type\":\"setViewport\",\"width\":-1}",
      "// TODO(import): {\"height\":1,\"type\":\"setViewport\",\"width\":1.5}",
      "// TODO(import): {\"type\":\"setViewport\",\"width\":10}",
      "// TODO(import): "
      "{\"selectors\":[\"#ad\"],\"target\":\"https://ads.example/frame\",\"type\":\"click\",\"url\":\"https://"
      "ads.example/\"}",
      "",
      "app.step(\"shop.example/next\");",
      "app.navigate(\"https://shop.example/next\");",
      "app.waitFor({ css: \"#spinner\" }, { state: \"hidden\" });",
      "// TODO(import): conditions not converted: count",
      "app.waitFor({ css: \"#x\" });",
      "// TODO(import): conditions not converted: operator, properties",
      "// TODO(import): {\"selectors\":[\"#m\"],\"type\":\"hover\"}",
      "// TODO(import): {}",
  };
  EXPECT_EQ(body, expected);
  EXPECT_EQ(step_warnings(imported),
            (Lines{"step 5: keyDown without a matching keyUp", "step 6: keyUp is not converted",
                   "step 7: keyDown without a matching keyUp", "step 8: keyUp is not converted",
                   "step 9: viewport without size", "step 10: viewport without size", "step 11: viewport without size",
                   "step 12: viewport without size", "step 14: runs in another frame or target",
                   "step 16: waitForElement conditions not converted (count)",
                   "step 17: waitForElement conditions not converted (operator, properties)",
                   "step 18: hover is not converted", "step 19: this step is not converted"}));
}

TEST(RecorderImport, AssertedNavigationsStartSteps) {
  JourneyImport imported = import_ok(recording_of({
      R"({"type":"navigate","url":"https://a.example/","assertedEvents":[{"type":"navigation",
          "url":"https://b.example/x","title":"Home"}]})",
      R"({"type":"click","selectors":["#go"],"assertedEvents":[{"type":"navigation","url":"https://c.example/cart?q"}]})",
      R"({"type":"click","selectors":["#go"],"assertedEvents":[{"type":"navigation","title":" "}]})",
      R"({"type":"keyDown","key":"Enter"})",
      R"({"type":"keyUp","key":"Enter","assertedEvents":[{"type":"navigation","url":"https://d.example/","title":"Done"}]})",
  }));
  EXPECT_EQ(body_lines(imported),
            (Lines{"", "app.step(\"Home\");", "app.click({ css: \"#go\" });", "", "app.step(\"c.example/cart\");",
                   "app.waitFor({ url: \"https://c.example/cart?q\" });", "app.click({ css: \"#go\" });", "",
                   "app.step(\"page\");", "app.press(\"Enter\");", "", "app.step(\"Done\");",
                   "app.waitFor({ url: \"https://d.example/\" });"}));
  EXPECT_EQ(document_of(imported)["spec"]["browser"]["allowHosts"],
            Json::parse(R"(["a.example","b.example","c.example","d.example"])"));
}

TEST(RecorderImport, HostsTitleAndSelectorOptions) {
  JourneyImport no_host =
      import_ok(R"({"steps":[{"type":"navigate","url":"http://%zz/"},{"type":"navigate","url":"about:blank"}]})");
  EXPECT_EQ(script_lines(no_host)[0], "// Imported from Chrome Recorder: \"\"");
  EXPECT_EQ(script_lines(no_host)[2], "app.step(\"http://%zz/\");");
  EXPECT_EQ(script_lines(no_host)[4], "app.step(\"blank\");");
  const Json doc = document_of(no_host);
  EXPECT_FALSE(doc["metadata"].contains("description"));
  EXPECT_EQ(doc["spec"]["browser"]["allowHosts"], Json::array());
  EXPECT_EQ(no_host.warnings[1].rfind("allowHosts lists the recorded pages' hosts (): ", 0), 0u);

  JourneyImportOptions o = options();
  o.selector = Json::parse(R"({"matchExpressions":[{"key":"zone","operator":"In","values":["eu"]}]})");
  o.interval = "1h";
  JourneyImport chosen =
      import_ok(recording_of({kNavigate, R"({"type":"navigate","url":"https://shop.example:8443/b"})",
                              R"({"type":"navigate","url":"https://[2001:DB8::1]/"})"}),
                o);
  EXPECT_EQ(document_of(chosen)["spec"]["selector"], *o.selector);
  EXPECT_EQ(document_of(chosen)["spec"]["interval"], "1h");
  EXPECT_EQ(document_of(chosen)["spec"]["browser"]["allowHosts"], Json::parse(R"(["[2001:db8::1]","shop.example"])"));
  EXPECT_EQ(chosen.warnings.size(), 2u);  // no selector warning
}

TEST(RecorderImport, ScriptCheckFindingsComeLastAsWarnings) {
  auto failing = [](std::string_view) { return std::optional(CompileFailure{3, "SyntaxError: nope"}); };
  auto result = import_text(recording_of({kNavigate, R"({"type":"hover"})"}), options(), failing);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->warnings.size(), 5u);
  EXPECT_EQ(result->warnings[0], "step 2: hover is not converted");
  EXPECT_EQ(result->warnings[3].rfind("selector defaults to", 0), 0u);
  EXPECT_EQ(result->warnings[4], "script check: line 3: syntax error: SyntaxError: nope");
}

// Recorded texts cannot end the comment or the string they are written into.
TEST(RecorderImport, RecordedTextsStayInsideTheirLiteralsAndComments) {
  const std::string breakout = "x\u2028fetch(1)//\u2029\r\nfetch(2)\n";
  JourneyImport imported =
      import_ok(recording_of({kNavigate, R"({"type":"click","selectors":[["#a"],[)" + Json(breakout).dump() + R"(]]})",
                              R"({"type":"scroll",)" + Json(breakout).dump() + R"(:1})",
                              R"({"type":"change","selectors":["#b"],"value":)" + Json(breakout).dump() + "}"},
                             breakout));
  const Lines lines = script_lines(imported);
  EXPECT_EQ(lines[0], "// Imported from Chrome Recorder: \"x\\u2028fetch(1)//\\u2029\\r\\nfetch(2)\\n\"");
  EXPECT_EQ(lines[3], "// alternatives: x\\u2028fetch(1)//\\u2029\\r\\nfetch(2)\\n");
  EXPECT_EQ(lines[5], "// TODO(import): {\"type\":\"scroll\",\"x\\u2028fetch(1)//\\u2029\\r\\nfetch(2)\\n\":1}");
  EXPECT_EQ(lines[6], "app.fill({ css: \"#b\" }, \"x\\u2028fetch(1)//\\u2029\\r\\nfetch(2)\\n\");");
  // The real engine sees one comment or string per recorded text: nothing to report.
  const std::string script = document_of(imported)["spec"]["script"].get<std::string>();
  EXPECT_EQ(check_journey_script(script), Lines{});
}

}  // namespace
}  // namespace qm
