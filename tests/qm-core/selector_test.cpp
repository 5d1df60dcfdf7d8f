#include "qm-core/selector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qm {
namespace {

using Kind = SelectorOperatorKind;

std::string parse_error(std::string_view text) {
  auto result = parse_selector(text);
  return result.ok() ? "<ok>" : result.error().display();
}

std::string table_error(const Json& value) {
  auto result = selector_from_value(value);
  return result.ok() ? "<ok>" : result.error().display();
}

// The table form of a parsed string form, compact.
std::string parsed_table(std::string_view text) {
  auto result = parse_selector(text);
  if (!result.ok()) return "error: " + result.error().display();
  return selector_to_value(*result).dump();
}

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(ParseSelector, GivesTheTableForm) {
  const std::vector<TextCase> cases = {
      {"", "{}"},
      {"  ", "{}"},
      {"stage in (prod),!decommissioned", R"({"matchExpressions":[{"key":"stage","operator":"In","values":["prod"]},)"
                                          R"({"key":"decommissioned","operator":"DoesNotExist"}]})"},
      {"env=prod", R"({"matchLabels":{"env":"prod"}})"},
      {"env==prod", R"({"matchLabels":{"env":"prod"}})"},
      {"env=prod,env=dev", R"({"matchExpressions":[{"key":"env","operator":"In","values":["dev"]}],)"
                           R"("matchLabels":{"env":"prod"}})"},
      {"env=", R"({"matchExpressions":[{"key":"env","operator":"In","values":[""]}]})"},
      {"a!=b", R"({"matchExpressions":[{"key":"a","operator":"NotIn","values":["b"]}]})"},
      {"n>-5", R"({"matchExpressions":[{"key":"n","operator":"Gt","values":["-5"]}]})"},
      {"n<007", R"({"matchExpressions":[{"key":"n","operator":"Lt","values":["007"]}]})"},
      {"a in (x, y)", R"({"matchExpressions":[{"key":"a","operator":"In","values":["x","y"]}]})"},
      {"a notin (x)", R"({"matchExpressions":[{"key":"a","operator":"NotIn","values":["x"]}]})"},
      // Only the outer parentheses delimit the set; inner ones stay in the values.
      {"a in (x, (y, z))", R"j({"matchExpressions":[{"key":"a","operator":"In","values":["x","(y","z)"]}]})j"},
      {"x=y in (z)", R"j({"matchLabels":{"x":"y in (z)"}})j"},
      {"name~=web-*", R"({"matchExpressions":[{"key":"name","operator":"Glob","values":["web-*"]}]})"},
      {"name!~=db-?", R"({"matchExpressions":[{"key":"name","operator":"NotGlob","values":["db-?"]}]})"},
      {"a=1,b notin (x),c", R"({"matchExpressions":[{"key":"b","operator":"NotIn","values":["x"]},)"
                            R"({"key":"c","operator":"Exists"}],"matchLabels":{"a":"1"}})"},
      {"a=\"x\"", R"({"matchLabels":{"a":"\"x\""}})"},
      {"a='x'", R"({"matchLabels":{"a":"'x'"}})"},
      {" a = b \xe3\x80\x80", R"({"matchLabels":{"a":"b"}})"},  // Unicode white space trimmed
      {"! gone", R"({"matchExpressions":[{"key":"gone","operator":"DoesNotExist"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed_table(c.input), c.expected) << c.input;
}

TEST(ParseSelector, RefusesBrokenTexts) {
  const std::vector<TextCase> cases = {
      {"a,", "empty term"},
      {",", "empty term"},
      {"a, ,b", "empty term"},
      {"(a", "unbalanced ("},
      {"a)", "unbalanced )"},
      {"!!,a)", "unbalanced )"},
      {"Env=x,(", "unbalanced ("},  // splitting wins over term errors
      {"env!=", R"(term "env!=" needs a value)"},
      {"n>", R"(term "n>" needs a value)"},
      {"a~=", R"(term "a~=" needs a value)"},
      {"a>=1", R"(invalid label key "a>")"},
      {"n>5.5", "operator Gt needs exactly one integer value"},
      {"n>x", "operator Gt needs exactly one integer value"},
      {"n<-", "operator Lt needs exactly one integer value"},
      {"a in x", R"(expected (values) in "x")"},
      {"a in ()", "empty value in set"},
      {"a in (x,)", "empty value in set"},
      {"name~=[z-a]", R"(glob "[z-a]": reversed range z-a)"},
      {"name~=web-[", R"(glob "web-[": unterminated [)"},
      {"name~=web\\", R"(glob "web\\": trailing backslash)"},
      {"Env", R"(invalid label key "Env")"},
      {"!Env", R"(invalid label key "Env")"},
      {"-a", R"(invalid label key "-a")"},
      {"a-", R"(invalid label key "a-")"},
      {"Env=x", R"(invalid label key "Env")"},
      {"a\tb", R"(invalid label key "a\tb")"},
      {"=x", R"(invalid label key "")"},
      {"!", R"(invalid label key "")"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.input), c.expected) << c.input;
}

TEST(ParseSelector, KeepsTheStructure) {
  auto selector = parse_selector("stage in (prod),!decommissioned");
  ASSERT_TRUE(selector.ok());
  ASSERT_EQ(selector->match_expressions.size(), 2u);
  EXPECT_EQ(selector->match_expressions[0].key, "stage");
  EXPECT_EQ(selector->match_expressions[0].op.kind, Kind::In);
  EXPECT_EQ(selector->match_expressions[0].op.values, std::vector<std::string>{"prod"});
  EXPECT_EQ(selector->match_expressions[1].key, "decommissioned");
  EXPECT_EQ(selector->match_expressions[1].op.kind, Kind::DoesNotExist);
  EXPECT_TRUE(selector->match_labels.empty());
  EXPECT_TRUE(parse_selector("")->empty());
}

TEST(ValidateLabelKey, AppliesTheKeyRule) {
  for (std::string key : std::vector<std::string>{"a", "a-b", "a.b/c_d", "0", std::string(128, 'k')})
    EXPECT_TRUE(validate_label_key(key).ok()) << key;
  for (std::string key :
       std::vector<std::string>{"", "Env", "-a", "a-", "a b", "\xc3\xa9", "a_", std::string(129, 'k')})
    EXPECT_FALSE(validate_label_key(key).ok()) << key;
  EXPECT_EQ(validate_label_key("Env").error().display(), R"(invalid label key "Env")");
}

TEST(BuildSelectorExpression, ChecksOperatorThenKey) {
  auto error = [](std::string key, std::string_view name, std::vector<std::string> values) {
    auto result = build_selector_expression(std::move(key), name, std::move(values));
    return result.ok() ? "<ok>" : result.error().display();
  };
  EXPECT_EQ(error("a", "In", {}), "operator In needs at least one value");
  EXPECT_EQ(error("a", "NotIn", {}), "operator NotIn needs at least one value");
  EXPECT_EQ(error("a", "Glob", {}), "operator Glob needs at least one value");
  EXPECT_EQ(error("a", "Gt", {"1", "2"}), "operator Gt needs exactly one integer value");
  EXPECT_EQ(error("a", "Lt", {}), "operator Lt needs exactly one integer value");
  EXPECT_EQ(error("a", "Exists", {"x"}), "operator Exists takes no values");
  EXPECT_EQ(error("a", "DoesNotExist", {"x"}), "operator DoesNotExist takes no values");
  EXPECT_EQ(error("a", "in", {"x"}), R"(unknown operator "in")");
  EXPECT_EQ(error("Bad", "Exists", {"x"}), "operator Exists takes no values");
  EXPECT_EQ(error("Bad", "Exists", {}), R"(invalid label key "Bad")");
  EXPECT_EQ(error("a", "In", {"", ""}), "<ok>");  // duplicates and empty texts kept
}

TEST(CompileGlob, BuildsTokens) {
  using T = GlobToken::Kind;
  auto glob = compile_glob("a**b?");
  ASSERT_TRUE(glob.ok());
  ASSERT_EQ(glob->tokens.size(), 4u);
  EXPECT_EQ(glob->tokens[0].kind, T::Literal);
  EXPECT_EQ(glob->tokens[1].kind, T::AnyString);
  EXPECT_EQ(glob->tokens[2].literal, U'b');
  EXPECT_EQ(glob->tokens[3].kind, T::AnyChar);
  EXPECT_EQ(glob->text, "a**b?");

  auto close_first = compile_glob("[]a]");
  ASSERT_TRUE(close_first.ok());
  ASSERT_EQ(close_first->tokens.size(), 1u);
  EXPECT_EQ(close_first->tokens[0].ranges, (std::vector<GlobRange>{{U']', U']'}, {U'a', U'a'}}));

  auto negated = compile_glob("[!a-c]");
  ASSERT_TRUE(negated.ok());
  EXPECT_TRUE(negated->tokens[0].negated);
  EXPECT_EQ(negated->tokens[0].ranges, (std::vector<GlobRange>{{U'a', U'c'}}));

  auto dashes = compile_glob("[-a-]");
  ASSERT_TRUE(dashes.ok());
  EXPECT_EQ(dashes->tokens[0].ranges, (std::vector<GlobRange>{{U'-', U'-'}, {U'a', U'a'}, {U'-', U'-'}}));

  auto escaped = compile_glob("\\*[\\]-\\~]");
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped->tokens[0].kind, T::Literal);
  EXPECT_EQ(escaped->tokens[0].literal, U'*');
  EXPECT_EQ(escaped->tokens[1].ranges, (std::vector<GlobRange>{{U']', U'~'}}));

  auto wide = compile_glob("[\xc3\xa0-\xc3\xbf]");  // à-ÿ, by code point
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->tokens[0].ranges, (std::vector<GlobRange>{{0xe0, 0xff}}));
  EXPECT_EQ(compile_glob("{a,b}")->tokens.size(), 5u);  // no brace alternation
}

TEST(CompileGlob, RefusesBrokenPatterns) {
  const std::vector<TextCase> cases = {
      {"[z-a]", "reversed range z-a"}, {"[\xc3\xbf-\xc3\xa0]", "reversed range \xc3\xbf-\xc3\xa0"},
      {"web-[", "unterminated ["},     {"[!", "unterminated ["},
      {"[]", "unterminated ["},        {"[a-", "unterminated ["},
      {"a\\", "trailing backslash"},   {"[\\", "trailing backslash"},
      {"[a-\\", "trailing backslash"},
  };
  for (const auto& c : cases) {
    auto result = compile_glob(c.input);
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error().display(), c.expected) << c.input;
  }
}

struct TableCase {
  Json input;
  std::string expected;
};

TEST(SelectorFromValue, ReadsTheTableForm) {
  const std::vector<TableCase> cases = {
      {Json::object(), "{}"},
      {{{"matchLabels", {{"env", "prod"}}}}, R"({"matchLabels":{"env":"prod"}})"},
      {{{"matchExpressions", {{{"key", "tier"}, {"operator", "Gt"}, {"values", Json::array({3})}}}}},
       R"({"matchExpressions":[{"key":"tier","operator":"Gt","values":["3"]}]})"},
      {{{"matchExpressions", {{{"key", "tier"}, {"operator", "In"}, {"values", Json::array({-2, "x"})}}}}},
       R"({"matchExpressions":[{"key":"tier","operator":"In","values":["-2","x"]}]})"},
      {{{"matchExpressions", {{{"key", "a"}, {"operator", "Exists"}, {"values", Json::array()}}}}},
       R"({"matchExpressions":[{"key":"a","operator":"Exists"}]})"},
      {{{"matchExpressions", {{{"key", "a"}, {"operator", "DoesNotExist"}}}}},
       R"({"matchExpressions":[{"key":"a","operator":"DoesNotExist"}]})"},
  };
  for (const auto& c : cases) {
    auto result = selector_from_value(c.input);
    ASSERT_TRUE(result.ok()) << c.input.dump() << ": " << result.error().display();
    EXPECT_EQ(selector_to_value(*result).dump(), c.expected);
  }
}

TEST(SelectorFromValue, RefusesBrokenTables) {
  const Json good_expression = {{"key", "a"}, {"operator", "Exists"}};
  const std::vector<TableCase> cases = {
      {Json("a=b"), "selector must be a table"},
      {Json::array(), "selector must be a table"},
      {{{"matchLabels", {{"env", 1}}}}, "matchLabels.env must be a string"},
      {{{"matchLabels", {{"Env", 1}}}}, R"(invalid label key "Env")"},
      {{{"matchLabels", Json::array()}}, "matchLabels must be a table"},
      {{{"matchExpressions", Json::object()}}, "matchExpressions must be an array"},
      {{{"matchExpressions", {1}}}, "expression must be a table"},
      {{{"matchExpressions", {{{"key", "a"}}}}}, "expression needs operator"},
      {{{"matchExpressions", {{{"operator", "In"}}}}}, "expression needs key"},
      {{{"matchExpressions", {{{"key", 1}, {"operator", "In"}}}}}, "expression needs key"},
      {{{"matchExpressions", {{{"key", "a"}, {"operator", 1}}}}}, "expression needs operator"},
      {{{"matchExpressions", {{{"note", "x"}}}}}, R"(unknown expression field "note")"},
      {{{"matchExpressions", {{{"key", "a"}, {"operator", "In"}, {"values", "x"}}}}}, "values must be an array"},
      {{{"matchExpressions", {{{"key", "tier"}, {"operator", "Gt"}, {"values", {3.0}}}}}}, "values must be strings"},
      {{{"matchExpressions", {{{"key", "a"}, {"operator", "In"}, {"values", {true}}}}}}, "values must be strings"},
      {{{"matchExpressions", {{{"key", "a"}, {"operator", "In"}, {"values", {nullptr}}}}}}, "values must be strings"},
      {{{"matchExpressions", {{{"key", "a"}, {"operator", "Exists"}, {"values", {"x"}}}}}},
       "operator Exists takes no values"},
      {{{"matchExpressions", {{{"key", "a"}, {"operator", "Glob"}, {"values", {"[z-a]"}}}}}},
       R"(glob "[z-a]": reversed range z-a)"},
      {{{"foo", 1}}, R"(unknown selector field "foo")"},
      // Keys are read in byte order: "a" before matchExpressions is looked
      // at, "z" only after both known keys.
      {{{"a", 1}, {"matchExpressions", 5}}, R"(unknown selector field "a")"},
      {{{"z", 1}, {"matchExpressions", 5}}, "matchExpressions must be an array"},
      {{{"z", 1}, {"matchLabels", {{"env", "x"}}}, {"matchExpressions", {good_expression}}},
       R"(unknown selector field "z")"},
      {{{"matchLabels", 1}, {"matchExpressions", 5}}, "matchExpressions must be an array"},
  };
  for (const auto& c : cases) EXPECT_EQ(table_error(c.input), c.expected) << c.input.dump();
}

TEST(SelectorToValue, RoundTripsThroughTheTableForm) {
  for (std::string_view text : {"a=1,b notin (x),c", "name~=web-*,!gone,n<3", "", "x in (1, 1)"}) {
    auto parsed = parse_selector(text);
    ASSERT_TRUE(parsed.ok()) << text;
    auto read = selector_from_value(selector_to_value(*parsed));
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_EQ(*read, *parsed) << text;
  }
}

bool is_selector_message(const std::string& message) {
  static const std::vector<std::string> exact = {"unbalanced (", "unbalanced )", "empty term", "empty value in set"};
  static const std::vector<std::string> prefixes = {"term \"", "expected (values) in \"", "invalid label key \"",
                                                    "operator ", "glob \""};
  for (const auto& text : exact)
    if (message == text) return true;
  for (const auto& prefix : prefixes)
    if (message.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(SelectorMutation, BrokenTextsGiveOneOfTheMessages) {
  const std::vector<std::string> seeds = {"stage in (prod),!decommissioned", "a=1,b notin (x, y),c",
                                          "name~=web-[a-c]*,n>5", "x!~=\\*?,y<-3", "env==prod"};
  const std::string alphabet = "(),!=<>~-*?[]\\ aZ9\t\xc3\xa9";
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    for (int e = 1 + rng() % 4; e > 0; --e) {
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          text = text.substr(0, at);
          break;
      }
    }
    auto result = parse_selector(text);
    if (!result.ok()) {
      EXPECT_TRUE(is_selector_message(result.error().display())) << text << ": " << result.error().display();
      continue;
    }
    // What parses goes through the table form unchanged.
    auto again = selector_from_value(selector_to_value(*result));
    ASSERT_TRUE(again.ok()) << text << ": " << again.error().display();
    EXPECT_EQ(*again, *result) << text;
  }
}

}  // namespace
}  // namespace qm
