#include "qm-mib/parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qm {
namespace {

struct ValueListCase {
  std::string list;  // the text between the braces
  std::optional<std::string> parent;
  std::vector<uint32_t> sub_ids;
  std::optional<std::string> oversized = std::nullopt;
};

TEST(ReadMibValueList, YieldsParentAndSubIdentifiers) {
  const std::vector<ValueListCase> cases = {
      {"iso(1) org(3) dod(6) internet(1) private(4) enterprises(1) 9", "iso", {3, 6, 1, 4, 1, 9}},
      {"mib-2 31", "mib-2", {31}},
      {"ifEntry 1", "ifEntry", {1}},
      {"1 3 6 1 4 1", std::nullopt, {1, 3, 6, 1, 4, 1}},
      {"acme(7) 2", std::nullopt, {7, 2}},  // not a root: only its number counts
      {"foo bar 5", "foo", {5}},
      {"", std::nullopt, {}},
      {"4294967295", std::nullopt, {4294967295u}},
      {"enterprises 9 1 x(2)", "enterprises", {9, 1, 2}},
      // a malformed name(number) records nothing and still skips four tokens
      {"iso(x 5 6", std::nullopt, {6}},
      {"iso( 7", "iso", {}},
      {"mib-2 2 ifTable(2)", "mib-2", {2, 2}},
      // numbers too large for a sub-identifier are refused, never read as 0
      {"mib-2 4294967296", "mib-2", {}, "4294967296"},
      {"mib-2 99999999999999999999999999 3", "mib-2", {3}, "99999999999999999999999999"},
      {"iso(4294967296) 3", std::nullopt, {3}, "4294967296"},
      {"foo acme(18446744073709551617)", "foo", {}, "18446744073709551617"},
  };
  for (const auto& c : cases) {
    auto tokens = tokenize_mib(c.list);
    MibValueList list = read_mib_value_list(tokens.data(), tokens.size());
    EXPECT_EQ(list.parent, c.parent) << c.list;
    EXPECT_EQ(list.sub_ids, c.sub_ids) << c.list;
    EXPECT_EQ(list.oversized_sub_id, c.oversized) << c.list;
  }
}

std::vector<std::string> names_of(const MibFileDefinitions& read) {
  std::vector<std::string> names;
  for (const auto& d : read.definitions)
    names.push_back(std::string(d.module) + ":" + std::string(d.name) + "/" + std::string(d.macro_name));
  return names;
}

TEST(ParseMibText, RecognisesEveryConstructAndPassesOverTheRest) {
  const char* text = R"(
TEST-MIB DEFINITIONS ::= BEGIN
IMPORTS
    MODULE-IDENTITY, OBJECT-TYPE, mib-2 FROM SNMPv2-SMI
    noSuch OBJECT-TYPE ::= { mib-2 1 }   -- inside IMPORTS: not a definition
    ;
testMIB MODULE-IDENTITY LAST-UPDATED "200001010000Z" ::= { mib-2 500 }
testRoot OBJECT IDENTIFIER ::= { testMIB 1 }
TestType ::= TEXTUAL-CONVENTION STATUS current SYNTAX INTEGER
TestEntry ::= SEQUENCE { testIndex Integer32, testOid OBJECT IDENTIFIER }
testObject OBJECT-TYPE SYNTAX Integer32 ::= { testRoot 1 }
testIdentity OBJECT-IDENTITY STATUS current ::= { testRoot 2 }
testNote NOTIFICATION-TYPE OBJECTS { testObject } ::= { testRoot 3 }
testTrap TRAP-TYPE ENTERPRISE testRoot VARIABLES { testObject } ::= 7
testGroup OBJECT-GROUP OBJECTS { testObject } ::= { testRoot 4 }
testNotes NOTIFICATION-GROUP NOTIFICATIONS { testNote } ::= { testRoot 5 }
testCompliance MODULE-COMPLIANCE MODULE MANDATORY-GROUPS { testGroup } ::= { testRoot 6 }
testCaps AGENT-CAPABILITIES PRODUCT-RELEASE "1" ::= { testRoot 7 }
testObject OBJECT-TYPE SYNTAX Counter32 ::= { testRoot 8 }
testLower object-type ::= { testRoot 9 }
END
)";
  MibFileDefinitions read = parse_mib_text("t.mib", text);
  EXPECT_EQ(read.modules, std::vector<std::string_view>{"TEST-MIB"});
  EXPECT_EQ(names_of(read), (std::vector<std::string>{
                                "TEST-MIB:testMIB/MODULE-IDENTITY",
                                "TEST-MIB:testRoot/OBJECT IDENTIFIER",
                                "TEST-MIB:testObject/OBJECT-TYPE",
                                "TEST-MIB:testIdentity/OBJECT-IDENTITY",
                                "TEST-MIB:testNote/NOTIFICATION-TYPE",
                                "TEST-MIB:testGroup/OBJECT-GROUP",
                                "TEST-MIB:testNotes/NOTIFICATION-GROUP",
                                "TEST-MIB:testCompliance/MODULE-COMPLIANCE",
                                "TEST-MIB:testCaps/AGENT-CAPABILITIES",
                                "TEST-MIB:testObject/OBJECT-TYPE",
                            }));
  const MibDefinition& root = read.definitions[1];
  EXPECT_TRUE(root.body.empty());
  EXPECT_EQ(root.parent, "testMIB");
  EXPECT_EQ(root.sub_ids, std::vector<uint32_t>{1});
  const MibDefinition& object = read.definitions[2];
  std::vector<MibToken> body = {{MibTokenKind::Word, "SYNTAX"}, {MibTokenKind::Word, "Integer32"}};
  EXPECT_EQ(object.body, body);
}

TEST(ParseMibText, ModuleHeadersNameTheDefinitionsAfterThem) {
  MibFileDefinitions none = parse_mib_text("dir/a.mib", "a OBJECT IDENTIFIER ::= { mib-2 1 }");
  EXPECT_TRUE(none.modules.empty());
  ASSERT_EQ(none.definitions.size(), 1u);
  EXPECT_EQ(none.definitions[0].module, "dir/a.mib");

  MibFileDefinitions two = parse_mib_text("x", R"(
a OBJECT IDENTIFIER ::= { mib-2 1 }
FIRST-MIB DEFINITIONS ::= BEGIN b OBJECT IDENTIFIER ::= { mib-2 2 } END
SECOND-MIB DEFINITIONS ::= BEGIN c OBJECT IDENTIFIER ::= { mib-2 3 } END)");
  EXPECT_EQ(two.modules, (std::vector<std::string_view>{"FIRST-MIB", "SECOND-MIB"}));
  EXPECT_EQ(names_of(two), (std::vector<std::string>{"x:a/OBJECT IDENTIFIER", "FIRST-MIB:b/OBJECT IDENTIFIER",
                                                     "SECOND-MIB:c/OBJECT IDENTIFIER"}));
}

TEST(ParseMibText, StopsOrSkipsWhereTheTextBreaksOff) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      // an IMPORTS list without ";" hides the rest of the file
      {"IMPORTS a FROM B a OBJECT IDENTIFIER ::= { mib-2 1 }", {}},
      // a head without a later "::=" ends the file's parse
      {"a OBJECT IDENTIFIER ::= { mib-2 1 } b OBJECT-TYPE SYNTAX Integer32", {"x:a/OBJECT IDENTIFIER"}},
      // a value that is no braced list gives no definition; reading goes on
      {"t TRAP-TYPE ENTERPRISE e ::= 3 a OBJECT IDENTIFIER ::= { mib-2 1 }", {"x:a/OBJECT IDENTIFIER"}},
      {"a OBJECT-TYPE ::=", {}},
      // a list without "}" runs to the end
      {"a OBJECT IDENTIFIER ::= { mib-2 1", {"x:a/OBJECT IDENTIFIER"}},
      // OBJECT IDENTIFIER without "::=" right after it (a SEQUENCE element)
      {"E ::= SEQUENCE { e OBJECT IDENTIFIER, f INTEGER }", {}},
      // a name defined twice gives two definitions
      {"a OBJECT IDENTIFIER ::= { mib-2 1 } a OBJECT IDENTIFIER ::= { mib-2 2 }",
       {"x:a/OBJECT IDENTIFIER", "x:a/OBJECT IDENTIFIER"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_of(parse_mib_text("x", c.text)), c.names) << c.text;
}

TEST(ParseMibText, KeepsTheOversizedNumberOfADefinition) {
  MibFileDefinitions read = parse_mib_text("x", "big OBJECT IDENTIFIER ::= { mib-2 4294967296 }");
  ASSERT_EQ(read.definitions.size(), 1u);
  EXPECT_EQ(read.definitions[0].oversized_sub_id, "4294967296");
  EXPECT_TRUE(read.definitions[0].sub_ids.empty());
}

}  // namespace
}  // namespace qm
