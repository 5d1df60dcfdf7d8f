// The checker with the real engine: the wrapping of its messages, the lines
// it reports, and what it accepts of modern syntax. The engine's own wording
// is its own, so only the fixed part of each message is compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm-journey/script_check.h"

namespace qm {
namespace {

using Messages = std::vector<std::string>;

TEST(JourneyCheckEngine, AcceptsTheSyntaxScriptsUse) {
  const std::vector<std::string> scripts = {
      "",
      "// Imported from Chrome Recorder: \"x\"\n\napp.step(\"a\");\napp.waitFor({ role: \"heading\" });\n",
      "const s = { role: 'button', name: 'Save' };\napp.click(s);\nlet n = app?.find(s) ?? 0;\n",
      "app.fill({ css: \"#a\" }, `a${ {x: 1}.x }b`);\nconst f = (a) => a * 2;\n",
      "app.step(\"\xe2\x80\xa8\");",  // a line separator inside a string is fine since ES2019
  };
  for (const auto& script : scripts) EXPECT_EQ(check_journey_script(script), Messages{}) << script;
  // Compiles, then the lint speaks.
  EXPECT_EQ(check_journey_script("import('x')"), Messages{"line 1: modules are not available in journey scripts"});
  EXPECT_EQ(check_journey_script("n = i++ / 2;\n"), Messages{"line 1: unterminated regular expression"});
}

TEST(JourneyCheckEngine, SyntaxErrorsCarryTheEngineLineAndName) {
  struct Case {
    std::string script;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"app.step('a');\nx = ;", "line 2: syntax error: SyntaxError: "},
      {"import x from 'y';", "line 1: syntax error: SyntaxError: "},
      {"\nreturn 1;", "line 2: syntax error: SyntaxError: "},
      {"app.click({ css: 'a' };", "line 1: syntax error: SyntaxError: "},
  };
  for (const auto& c : cases) {
    Messages messages = check_journey_script(c.script);
    ASSERT_EQ(messages.size(), 1u) << c.script;
    EXPECT_EQ(messages[0].rfind(c.prefix, 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), c.prefix.size()) << messages[0];
  }
}

TEST(JourneyCheckEngine, TopLevelAwaitGetsTheHint) {
  Messages messages = check_journey_script("const a = 1;\n\n\nawait page.click(sel);\n");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("line 4: syntax error: SyntaxError: ", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1],
            "line 4: the journey API is synchronous: no async or await (app.click(sel), not await page.click(sel); see "
            "/catalog/journey/api.d.ts)");
}

TEST(JourneyCheckEngine, NestingTooDeepIsASyntaxErrorWithoutALine) {
  const std::string script = std::string(200000, '[');
  Messages messages = check_journey_script(script);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("syntax error: ", 0), 0u) << messages[0];
}

TEST(JourneyCheckEngine, ANulByteNeverReachesTheEngine) {
  EXPECT_EQ(check_journey_script(std::string("app.click(x);\0// y", 18)),
            Messages{"syntax error: script contains a NUL byte"});
}

// The engine is started before the script exists, as the import command
// does; the findings are those of the check made on the spot.
TEST(JourneyCheckEngine, AnEngineStartedAheadFindsTheSame) {
  const std::vector<std::string> scripts = {"app.click({ css: '#a' });\n", "app.step('a');\nx = ;",
                                            "await page.click(sel);\n", "fetch(u)", std::string("app.click(x);\0", 14)};
  for (const auto& script : scripts) {
    EngineCompileTask early;
    EXPECT_EQ(check_journey_script(script, early), check_journey_script(script)) << script;
  }
  // Made and dropped without a script: its thread ends.
  { EngineCompileTask unused; }
  EngineCompileTask started;
  start_journey_script_compile("let a = ;", started);
  EXPECT_EQ(check_journey_script("let a = ;", started).size(), 1u);
}

}  // namespace
}  // namespace qm
