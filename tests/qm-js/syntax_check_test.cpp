#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "qm-js/loader.h"

namespace qm::js {
namespace {

std::optional<ScriptSyntaxError> check(std::string_view text) {
  auto result = check_script_syntax(text, {"journey.js"});
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().display_alternate());
  return result.ok() ? *result : ScriptSyntaxError{0, 0, "", "engine not loaded"};
}

TEST(ScriptSyntax, ModernScriptsCompile) {
  const std::vector<std::string> scripts = {
      "",
      "app.click('#go');\n",
      "const f = (a, b = 2, ...rest) => `${a}${b}${rest.length}`;\n",
      "class A { #x = 1; get x() { return this.#x; } static s = 2; }\n",
      "const v = a?.b ?? c; let {p, ...q} = o; for (const [k, w] of Object.entries(q)) {}\n",
      "async function f() { await g(); for await (const x of y) {} }\n",
      "label: for (;;) { break label; }\n",
  };
  for (const auto& s : scripts) EXPECT_FALSE(check(s).has_value()) << s;
}

TEST(ScriptSyntax, NothingIsExecuted) {
  // Running this would never end; a compile-only check returns at once.
  EXPECT_FALSE(check("while (true) {}\nthrow new Error('ran');\n").has_value());
}

struct SyntaxCase {
  std::string script;
  uint32_t line;
  uint32_t column;
  std::string message;
};

TEST(ScriptSyntax, ReportsLineColumnAndMessage) {
  const std::vector<SyntaxCase> cases = {
      {"function f() {\n  return 1;\n", 3, 1, "missing } after function body"},
      {"let x = ;", 1, 9, "expected expression, got ';'"},
      {"app.click('a');\nawait app.wait(1);\n", 2, 1,
       "await is only valid in async functions, async generators and modules"},
      {"let s = 'open\n", 1, 14, "'' string literal contains an unescaped line break"},
      {"x = 1 +* 2;", 1, 8, "expected expression, got '*'"},
  };
  for (const auto& c : cases) {
    auto error = check(c.script);
    ASSERT_TRUE(error.has_value()) << c.script;
    EXPECT_EQ(error->line, c.line) << c.script;
    EXPECT_EQ(error->column, c.column) << c.script;
    EXPECT_EQ(error->message, c.message) << c.script;
    EXPECT_EQ(error->name, "SyntaxError") << c.script;
  }
}

TEST(ScriptSyntax, ImportIsModuleSyntaxNotScript) {
  auto error = check("import x from 'y';\n");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->line, 1u);
}

TEST(ScriptSyntax, DeepNestingIsAnErrorNotACrash) {
  std::string deep(200000, '(');
  deep += "1";
  deep += std::string(200000, ')');
  auto error = check(deep);
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->message.empty());
}

TEST(ScriptSyntax, InvalidUtf8IsASyntaxError) {
  auto error = check("let s = '\xff';\n");
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->message.empty());
}

TEST(ScriptSyntax, TheHeapLimitBoundsTheCompilation) {
  std::string huge = "const a = [";
  for (int i = 0; i < 400000; ++i) huge += "{k: 'v" + std::to_string(i) + "'},";
  huge += "];\n";
  auto result = check_script_syntax(huge, {"journey.js", 4u << 20});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  EXPECT_FALSE((*result)->message.empty());
}

// A checker started ahead of its script reports what the one-off check does.
TEST(ScriptChecker, ReportsWhatTheOneOffCheckReports) {
  const std::vector<std::string> scripts = {"app.click('#go');\n", "let x = ;", "function f() {\n  return 1;\n",
                                            "let s = '\xff';\n"};
  for (const auto& script : scripts) {
    auto checker = start_script_checker({"journey.js"});
    ASSERT_TRUE(checker.ok()) << checker.error().display();
    auto started = (*checker)->check(script);
    auto one_off = check(script);
    ASSERT_EQ(started.has_value(), one_off.has_value()) << script;
    if (!started) continue;
    EXPECT_EQ(started->line, one_off->line) << script;
    EXPECT_EQ(started->column, one_off->column) << script;
    EXPECT_EQ(started->name, one_off->name) << script;
    EXPECT_EQ(started->message, one_off->message) << script;
  }
}

TEST(ScriptChecker, ASecondCheckIsAnEngineErrorAndAnUnusedCheckerEnds) {
  auto checker = start_script_checker({"journey.js"});
  ASSERT_TRUE(checker.ok());
  EXPECT_FALSE((*checker)->check("let a = 1;").has_value());
  auto again = (*checker)->check("let a = 1;");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->line, 0u);
  EXPECT_EQ(again->message, "the syntax checker was used twice");
  // Dropped before any script: its thread ends without one.
  auto unused = start_script_checker({"journey.js"});
  ASSERT_TRUE(unused.ok());
  unused->reset();
}

TEST(ScriptChecker, TheHeapLimitHoldsForAStartedChecker) {
  std::string huge = "const a = [";
  for (int i = 0; i < 400000; ++i) huge += "{k: 'v" + std::to_string(i) + "'},";
  huge += "];\n";
  auto checker = start_script_checker({"journey.js", 4u << 20});
  ASSERT_TRUE(checker.ok());
  auto error = (*checker)->check(huge);
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->message.empty());
}

TEST(EngineLoader, AMissingLibraryIsNamedInTheError) {
  auto result = open_engine_library({"/nonexistent/dir/libqm-js-engine.so", "libqm-js-engine-absent.so"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(),
            "cannot load the JavaScript and WebAssembly engine library libqm-js-engine.so: not found beside the "
            "program or in its lib directories");
}

TEST(EngineLoader, ABrokenLibraryFileSaysWhy) {
  // Other test processes share the temporary directory.
  std::string path = ::testing::TempDir() + "/libqm-js-engine-" + std::to_string(::getpid()) + ".so";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not an ELF file", f);
  std::fclose(f);
  auto result = open_engine_library({path});
  ASSERT_FALSE(result.ok());
  std::string message = result.error().display();
  EXPECT_TRUE(message.starts_with("cannot load the JavaScript and WebAssembly engine library libqm-js-engine.so: "))
      << message;
  EXPECT_NE(message.find(path), std::string::npos) << message;
  std::remove(path.c_str());
}

TEST(EngineLoader, CandidatesCoverTheBuildTreeAndAnInstalledLayout) {
  EXPECT_EQ(engine_library_candidates("/usr/bin"),
            (std::vector<std::string>{"/usr/bin/libqm-js-engine.so", "/usr/bin/lib/libqm-js-engine.so",
                                      "/usr/bin/../lib/quillctl/libqm-js-engine.so",
                                      "/usr/bin/../lib/libqm-js-engine.so", "libqm-js-engine.so"}));
  EXPECT_EQ(engine_library_candidates(""), (std::vector<std::string>{"libqm-js-engine.so"}));
}

TEST(EngineLoader, TheEngineIsLoadedOnceAndNamesItsVersion) {
  auto first = load_engine();
  ASSERT_TRUE(first.ok()) << first.error().display();
  auto second = load_engine();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  EXPECT_TRUE((*first)->version().starts_with("JavaScript-C102")) << (*first)->version();
}

}  // namespace
}  // namespace qm::js
