#include "qm-journey/element_selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm-journey/script_text.h"

namespace qm {
namespace {

TEST(ElementSelector, TextForms) {
  struct Case {
    ElementSelector selector;
    std::string text;
  };
  const std::vector<Case> cases = {
      {element::RoleName{"button", "Sign in"}, R"({ role: "button", name: "Sign in" })"},
      {element::RoleName{}, "{  }"},
      {element::RoleName{std::nullopt, "Log in"}, R"({ name: "Log in" })"},
      {element::RoleName{"", std::nullopt}, R"({ role: "" })"},
      {element::Text{"Weiter"}, R"({ text: "Weiter" })"},
      {element::Css{"#login"}, R"({ css: "#login" })"},
      {element::XPath{"//a[@id=\"x\"]"}, R"({ xpath: "//a[@id=\"x\"]" })"},
      {element::Pierce{"a\\b\nc"}, R"({ pierce: "a\\b\nc" })"},
      {element::DesktopElement{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "OK", "Main"},
       R"({ ocr: "OK", window: "Main" })"},
      {element::DesktopElement{"r", "n", "t", "id", "cls", "o", "w"},
       R"({ role: "r", name: "n", text: "t", automationId: "id", className: "cls", ocr: "o", window: "w" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_element_selector(c.selector), c.text) << c.text;
}

TEST(JsonQuote, EscapesWhatWouldEndALiteralOrAComment) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xe2\x80\xa8x\xe2\x80\xa9", R"("\u2028x\u2029")"},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
  };
  for (const auto& c : cases) EXPECT_EQ(script::json_quote(c.text), c.quoted) << c.quoted;
}

TEST(CommentText, EscapesControlsAndLineTerminatorsButNotQuotes) {
  EXPECT_EQ(script::comment_text(std::string("#a | b\r\nc\xe2\x80\xa8\xe2\x80\xa9\"\\\t\0\x1b", 20)),
            "#a | b\\r\\nc\\u2028\\u2029\"\\\\t\\u0000\\u001b");
}

TEST(CompactJson, SortedKeysAndQuotedStrings) {
  const Json step = Json::parse(R"({"type":"click","selectors":[["#a"]],"offsetX":1.5,"b":null,"t":true,
                                    "v":"x\u2028y"})");
  EXPECT_EQ(script::compact_json(step),
            R"({"b":null,"offsetX":1.5,"selectors":[["#a"]],"t":true,"type":"click","v":"x\u2028y"})");
  EXPECT_EQ(script::compact_json(Json::object()), "{}");
  EXPECT_EQ(script::compact_json(Json::parse("[[],{},[{}]]")), "[[],{},[{}]]");
  Json deep = Json::array();
  for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_EQ(script::compact_json(deep).size(), 2u * 100001u);
}

}  // namespace
}  // namespace qm
