#include "qm-mib/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

MibToken W(std::string_view text) { return {MibTokenKind::Word, text}; }
MibToken T(std::string_view text) { return {MibTokenKind::Text, text}; }
MibToken S(std::string_view text) { return {MibTokenKind::Symbol, text}; }

struct TokenCase {
  std::string input;
  std::vector<MibToken> expected;
};

std::string describe(const std::vector<MibToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    out += t.kind == MibTokenKind::Word ? "W:" : t.kind == MibTokenKind::Text ? "T:" : "S:";
    out.append(t.text).append(" ");
  }
  return out;
}

TEST(TokenizeMib, FollowsTheRulesInOrder) {
  const std::vector<TokenCase> cases = {
      // words: letters, digits, underscores and single hyphens
      {"mib-2 IF-MIB read-only 65535 a_b", {W("mib-2"), W("IF-MIB"), W("read-only"), W("65535"), W("a_b")}},
      {"1abc", {W("1abc")}},
      {"a- b", {W("a-"), W("b")}},  // a hyphen before a space stays in the word
      {"a-", {W("a-")}},            // and so does a final one
      // comments end at a line feed or at the next pair of hyphens
      {"ifIndex--x", {W("ifIndex")}},
      {"-- one -- two", {W("two")}},
      {"-- one\ntwo", {W("two")}},
      {"-- one\rtwo", {}},  // a carriage return alone does not end it
      {"----x", {W("x")}},
      {"a---b", {W("a")}},
      {"-x", {W("x")}},  // a single hyphen starts nothing
      // quoted texts have no escapes
      {"\"a  b\nc\"", {T("a  b\nc")}},
      {"\"a\"\"b\"", {T("a"), T("b")}},
      {"\"open", {T("open")}},
      {"\"\"", {T("")}},
      // bit and hex strings, with the radix letter
      {"{ '00'H }", {S("{"), W("''"), S("}")}},
      {"'1010'Bx", {W("''"), W("x")}},
      {"'0A'", {W("''")}},
      {"'0A'\xc3\xa9x", {W("''"), W("x")}},  // the character after the quote, not the byte
      {"'open x", {W("''")}},
      // symbols
      {"( ) , ; [ ] { } |", {S("("), S(")"), S(","), S(";"), S("["), S("]"), S("{"), S("}"), S("|")}},
      {"1..2", {W("1"), S(".."), W("2")}},
      {"a::=b", {W("a"), S("::="), W("b")}},
      {"a::b := c", {W("a"), W("b"), W("c")}},
      {"a.b", {W("a"), W("b")}},
      {"(-2147483648..2147483647)", {S("("), W("2147483648"), S(".."), W("2147483647"), S(")")}},
      {"= < > + * / # & ! ? \x01", {}},
      // Unicode white space, letters and digits
      {"x\xc2\xa0y\xe2\x80\xa8z\xe3\x80\x80w", {W("x"), W("y"), W("z"), W("w")}},
      {"x\xc2\x85y", {W("x"), W("y")}},
      {"caf\xc3\xa9 na\xc3\xafve", {W("caf\xc3\xa9"), W("na\xc3\xafve")}},
      {"\xd9\xa1\xd9\xa2", {W("\xd9\xa1\xd9\xa2")}},  // Arabic-Indic digits
      {"a\xe2\x86\x92"
       "b",
       {W("a"), W("b")}},  // an arrow is neither
      {"a\xe2\x80\x8b"
       "b",
       {W("a"), W("b")}},  // zero-width space is no white space, and no word
      {"a\xff"
       "b",
       {W("a"), W("b")}},  // an ill-formed byte ends the word
      {"", {}},
  };
  for (const auto& c : cases) {
    auto tokens = tokenize_mib(c.input);
    EXPECT_EQ(tokens, c.expected) << "input: " << c.input << "\n got: " << describe(tokens);
  }
}

TEST(TokenizeMib, ReadsADefinition) {
  const char* text = R"(ifIndex OBJECT-TYPE
    SYNTAX      InterfaceIndex
    MAX-ACCESS  read-only
    DESCRIPTION
            "A unique value."
    ::= { ifEntry 1 })";
  std::vector<MibToken> expected = {W("ifIndex"),    W("OBJECT-TYPE"), W("SYNTAX"),      W("InterfaceIndex"),
                                    W("MAX-ACCESS"), W("read-only"),   W("DESCRIPTION"), T("A unique value."),
                                    S("::="),        S("{"),           W("ifEntry"),     W("1"),
                                    S("}")};
  EXPECT_EQ(tokenize_mib(text), expected);
}

}  // namespace
}  // namespace qm
