#include "qm-journey/script_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

using Messages = std::vector<std::string>;

// An engine that accepts everything: the lint cases are about scripts that
// compile.
std::optional<CompileFailure> compiles(std::string_view) { return std::nullopt; }

Messages lint(const std::string& script) { return check_journey_script(script, compiles); }

const std::string kFrameworkHint =
    " is not defined: journey scripts use the journey API, app.* (app.click({ role: \"button\", name: \"…\" }); see "
    "/catalog/journey/api.d.ts)";
const std::string kAsyncHint =
    ": the journey API is synchronous: no async or await (app.click(sel), not await page.click(sel); see "
    "/catalog/journey/api.d.ts)";
const std::string kLiteralAssert =
    ": app.assert with a literal condition never fails; assert on a value, e.g. app.assert(app.find({ text: "
    "\"monatlich\" }), \"price missing\")";

TEST(JourneyLint, FindingsOfScriptsThatCompile) {
  struct Case {
    std::string script;
    Messages expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"// nothing\n  /* at all */\n", {}},
      {"app.click({ role: 'button', name: 'Save' });", {}},
      {"app?.navigate(url)", {}},
      {"console.log(x)", {}},
      {"\n\npage.click('#a')", {"line 3: page" + kFrameworkHint}},
      {"const page = app;\npage.click('#a')", {}},
      {"page.click('#a');\nconst page = app;", {"line 1: page" + kFrameworkHint}},  // declared too late
      {"cy.visit(u)", {"line 1: cy" + kFrameworkHint}},
      {"driver?.get(u)", {}},  // "?." is no use the rule looks for
      {"window.fetch(u)", {}},
      {"let fetch = 1", {"line 1: fetch is not available in journey scripts"}},
      {"fetch(u)", {"line 1: fetch is not available in journey scripts"}},
      {"({ fetch: 1 })", {}},
      {"({ async: 1 })", {"line 1: async is not supported; the journey API is synchronous"}},
      {"({ a: 1, setTimeout: 2 })", {}},
      {"x = { setTimeout }", {"line 1: setTimeout is not available in journey scripts"}},
      {"fetch(a); fetch(b);", {"line 1: fetch is not available in journey scripts"}},
      {"fetch(a);\nfetch(b);",
       {"line 1: fetch is not available in journey scripts", "line 2: fetch is not available in journey scripts"}},
      {"fetch(a); eval(b); fetch(c);",
       {"line 1: fetch is not available in journey scripts", "line 1: eval is not available in journey scripts",
        "line 1: fetch is not available in journey scripts"}},
      {"console.error('x')", {"line 1: console.error is not available; use console.log or print"}},
      {"console['error']('x')", {}},
      {"app.type('x')", {"line 1: app.type is not part of the journey API"}},
      {"app['click']()", {"line 1: dynamic access to app is not allowed"}},
      {"app.assert('ok')", {"line 1" + kLiteralAssert}},
      {"app.assert(1, 'm')", {"line 1" + kLiteralAssert}},
      {"app.assert({})", {"line 1" + kLiteralAssert}},
      {"app.assert(`ok`)", {"line 1" + kLiteralAssert}},
      {"app.assert(true)", {}},
      {"app.assert(-1)", {}},
      {"app.assert([x])", {}},
      {"app.assert(app.find(s))", {}},
      {"app.assert(`a${x}`)", {}},
      {"import('x')", {"line 1: modules are not available in journey scripts"}},
      {"a.import(x); b.await", {}},
      {"f(async () => 1)", {"line 1: async is not supported; the journey API is synchronous"}},
      {"n = i++ / 2;\n", {"line 1: unterminated regular expression"}},
      {"x = 'a\nb'", {"line 1: unterminated string"}},
      {"x = `a", {"line 1: unterminated template literal"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lint(c.script), c.expected) << c.script;
}

TEST(JourneyCheck, SyntaxErrorsComeAloneWithAtMostTheAsyncHint) {
  auto failing = [](std::optional<uint32_t> line, std::string message) {
    return [line, message](std::string_view) { return std::optional(CompileFailure{line, message}); };
  };
  const std::string script = "x\n\n\nawait page.click(sel)\nfetch(u); async";
  EXPECT_EQ(
      check_journey_script(script, failing(4, "SyntaxError: await is only valid in async functions")),
      (Messages{"line 4: syntax error: SyntaxError: await is only valid in async functions", "line 4" + kAsyncHint}));
  // No line from the engine (its start failed, or the error had none).
  EXPECT_EQ(check_journey_script("x = ;", failing(std::nullopt, "out of memory")),
            (Messages{"syntax error: out of memory"}));
  // The hint needs the tokens; an unterminated literal drops it silently.
  EXPECT_EQ(check_journey_script("await x; 'open\n", failing(1, "SyntaxError: m")),
            (Messages{"line 1: syntax error: SyntaxError: m"}));
  // The hint names the first async or await, even a property.
  EXPECT_EQ(check_journey_script("x.await;\nasync", failing(2, "E")),
            (Messages{"line 2: syntax error: E", "line 1" + kAsyncHint}));
}

TEST(JourneyCheck, NulIsReportedWithoutAskingTheEngine) {
  bool asked = false;
  auto engine = [&](std::string_view) {
    asked = true;
    return std::optional<CompileFailure>();
  };
  EXPECT_EQ(check_journey_script(std::string("app.click(x)\0", 13), engine),
            (Messages{"syntax error: script contains a NUL byte"}));
  EXPECT_FALSE(asked);
  EXPECT_EQ(check_journey_script(std::string("await\0", 6), engine),
            (Messages{"syntax error: script contains a NUL byte", "line 1" + kAsyncHint}));
}

}  // namespace
}  // namespace qm
