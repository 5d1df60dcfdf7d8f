#include "qm-journey/script_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

using K = ScriptTokenKind;

std::vector<ScriptToken> tokens_of(const std::string& script) {
  auto result = tokenize_journey_script(script);
  EXPECT_TRUE(std::holds_alternative<std::vector<ScriptToken>>(result)) << script;
  if (auto* tokens = std::get_if<std::vector<ScriptToken>>(&result)) return *tokens;
  return {};
}

// The tokens as one compact text: Ident as its text, Punct in brackets, Str
// in quotes, Other as '#'.
std::string shape(const std::vector<ScriptToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case K::Ident:
        out += t.text;
        break;
      case K::Punct:
        out += "[" + t.text + "]";
        break;
      case K::Str:
        out += "'" + t.text + "'";
        break;
      case K::Other:
        out += "#";
        break;
    }
  }
  return out;
}

TEST(Tokenizer, ShapesOfTokens) {
  struct Case {
    std::string script;
    std::string shape;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"  // only a comment\n/* and\n a block */ \t", ""},
      {"app.click({ role: 'button' });", "app [.] click [(] [{] role [:] 'button' [}] [)] [;]"},
      {"a?.b", "a [?.] b"},
      {"a?.5:1", "a [?] # [:] #"},  // a conditional with .5, not optional chaining
      {"x === y => z++", "x [=] [=] [=] y [=] [>] z [+] [+]"},
      {"1e+5", "# [+] #"},
      {".5 + 0x1F_0", "# [+] #"},
      {"$x _y \xc3\xa9t\xc3\xa9 x\xd9\xa3", "$x _y \xc3\xa9t\xc3\xa9 x\xd9\xa3"},  // Alphabetic and Nd in names
      {"\xe2\x82\xac", "[\xe2\x82\xac]"},  // a euro sign begins nothing: one punctuation
      {"'a\\'b' \"c\\nd\\te\\\\f\\rg\"", "'a'b' 'c\nd\te\\frg'"},
      {"'open", "'open'"},  // the end of the text ends the string
      {"'x\\", "'x\\'"},    // a trailing backslash is kept
      // Regular expression or division, by what comes before the '/'.
      {"x = a / b / c;", "x [=] a [/] b [/] c [;]"},
      {"(a) / 2", "[(] a [)] [/] #"},
      {"return /a+/g;", "return # [;]"},
      {"x = /a/;", "x [=] # [;]"},
      {"x = /[/]/.source", "x [=] # [.] source"},
      {"typeof /x/", "typeof #"},
      {"a[0] / 2", "a [[] # []] [/] #"},
      {"'s' / 2", "'s' [/] #"},
      // Template literals with substitutions and object braces inside them.
      {"`a${ {x: 1}.x }b`", "# [{] x [:] # [}] [.] x #"},
      {"`a${`b${c}`}d`", "# # c # #"},
      {"f(`x`)", "f [(] # [)]"},
      {"{ `${a}` }", "[{] # a # [}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(tokens_of(c.script)), c.shape) << c.script;
}

TEST(Tokenizer, CountsLineFeedsOnly) {
  auto lines = [](const std::string& script) {
    std::vector<uint32_t> out;
    for (const auto& t : tokens_of(script)) out.push_back(t.line);
    return out;
  };
  EXPECT_EQ(lines("a\r\nb\r\nc"), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(lines("a\rb\rc"), (std::vector<uint32_t>{1, 1, 1}));
  EXPECT_EQ(lines("/* 1\n2\n*/ a // x\nb"), (std::vector<uint32_t>{3, 4}));
  // A string continued over a line starts on its first line; what follows
  // is on the next.
  EXPECT_EQ(lines("'a\\\nb' c"), (std::vector<uint32_t>{1, 2}));
  // A template's pieces carry the line they start on.
  EXPECT_EQ(lines("`a\n${b}\nc` d"), (std::vector<uint32_t>{1, 2, 2, 3}));
  EXPECT_EQ(lines("`a\\\nb` c"), (std::vector<uint32_t>{1, 2}));
}

TEST(Tokenizer, UnterminatedLiterals) {
  struct Case {
    std::string script;
    uint32_t line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"x\n'abc\n'", 2, "unterminated string"},
      {"'a\\\nb\nc'", 2, "unterminated string"},
      {"n = i++ / 2;\n", 1, "unterminated regular expression"},
      {"\n\nx = /abc\n/", 3, "unterminated regular expression"},
      {"a\n`abc", 2, "unterminated template literal"},
      {"`a${ b }c", 1, "unterminated template literal"},
      {"`a\n${ b }c", 2, "unterminated template literal"},
  };
  for (const auto& c : cases) {
    auto result = tokenize_journey_script(c.script);
    auto* error = std::get_if<TokenizeError>(&result);
    ASSERT_NE(error, nullptr) << c.script;
    EXPECT_EQ(error->line, c.line) << c.script;
    EXPECT_EQ(error->message, c.message) << c.script;
  }
  // A regular expression that reaches the end of the text is no error.
  EXPECT_EQ(shape(tokens_of("x = /abc")), "x [=] #");
}

TEST(Tokenizer, NulIsOnePunctuation) {
  EXPECT_EQ(shape(tokens_of(std::string("a\0b", 3))), std::string("a [\0] b", 7));
}

TEST(Tokenizer, TokensCompareByKindAndText) {
  EXPECT_EQ((ScriptToken{K::Ident, "a", 1}), (ScriptToken{K::Ident, "a", 9}));
  EXPECT_NE((ScriptToken{K::Ident, "a", 1}), (ScriptToken{K::Str, "a", 1}));
}

}  // namespace
}  // namespace qm
