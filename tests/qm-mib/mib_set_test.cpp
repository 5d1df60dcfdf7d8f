#include "qm-mib/mib_set.h"

#include "mib_files.h"
#include "support/allocation_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

MibSet read_set(std::vector<MibFile> files) { return parse_mib_module(files); }
MibSet read_one(std::string text) { return read_set({{"test.mib", std::move(text)}}); }

std::vector<std::string> summary(const MibSet& set) {
  std::vector<std::string> out;
  for (const auto& o : set.objects)
    out.push_back(o.name + " " + o.oid.text() + " " + std::string(mib_kind_name(o.kind)));
  return out;
}

std::vector<std::string> unresolved(const MibSet& set) {
  std::vector<std::string> out;
  for (const auto& u : set.unresolved) out.push_back(u.name + " (" + u.module + ") under " + u.parent);
  return out;
}

constexpr const char* kTableMib = R"(
T-MIB DEFINITIONS ::= BEGIN
x OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only ::= { mib-2 99 }
tName OBJECT-TYPE SYNTAX DisplayString MAX-ACCESS read-only ::= { tEntry 2 }
tIndex OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS not-accessible ::= { tEntry 1 }
tEntry OBJECT-TYPE SYNTAX TEntry MAX-ACCESS not-accessible INDEX { tIndex } ::= { t 1 }
t OBJECT-TYPE SYNTAX SEQUENCE OF TEntry MAX-ACCESS not-accessible ::= { mib-2 50 }
END
)";

TEST(ParseMibModule, BuildsTablesRowsColumnsAndScalarsInOidOrder) {
  MibSet set = read_one(kTableMib);
  EXPECT_EQ(set.modules, std::vector<std::string>{"T-MIB"});
  EXPECT_EQ(summary(set), (std::vector<std::string>{
                              "t 1.3.6.1.2.1.50 table",
                              "tEntry 1.3.6.1.2.1.50.1 row",
                              "tIndex 1.3.6.1.2.1.50.1.1 column",
                              "tName 1.3.6.1.2.1.50.1.2 column",
                              "x 1.3.6.1.2.1.99 scalar",
                          }));
  EXPECT_EQ(find_object(set, "tEntry")->index, std::vector<std::string>{"tIndex"});
  EXPECT_TRUE(find_object(set, "tName")->index.empty());
  EXPECT_TRUE(set.unresolved.empty());
}

TEST(ParseMibModule, AugmentingRowsInheritTheIndex) {
  MibSet set = read_one(std::string(kTableMib) + R"(
tExtEntry OBJECT-TYPE SYNTAX TExtEntry AUGMENTS { tEntry } ::= { tExt 1 }
tExt OBJECT-TYPE SYNTAX SEQUENCE OF TExtEntry ::= { mib-2 51 }
tExtValue OBJECT-TYPE SYNTAX Counter32 ::= { tExtEntry 1 }
lostEntry OBJECT-TYPE SYNTAX LostEntry AUGMENTS { notGiven } ::= { tExt 2 }
implied OBJECT-TYPE SYNTAX I INDEX { IMPLIED tName, tIndex } ::= { mib-2 52 }
)");
  const MibObject* ext = find_object(set, "tExtEntry");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->kind, MibNodeKind::Row);
  EXPECT_EQ(ext->index, std::vector<std::string>{"tIndex"});
  EXPECT_EQ(find_object(set, "tExtValue")->kind, MibNodeKind::Column);
  EXPECT_EQ(find_object(set, "lostEntry")->kind, MibNodeKind::Row);
  EXPECT_TRUE(find_object(set, "lostEntry")->index.empty());
  EXPECT_EQ(find_object(set, "implied")->index, (std::vector<std::string>{"tName", "tIndex"}));
}

TEST(ParseMibModule, ListsWhatDoesNotResolve) {
  MibSet set = read_one(R"(
V-MIB DEFINITIONS ::= BEGIN
vendor OBJECT IDENTIFIER ::= { notGiven 5 }
vendorObject OBJECT-TYPE SYNTAX Integer32 ::= { vendor 1 }
loopA OBJECT IDENTIFIER ::= { loopB 1 }
loopB OBJECT IDENTIFIER ::= { loopA 1 }
self OBJECT IDENTIFIER ::= { self 1 }
orphan OBJECT IDENTIFIER ::= { }
big OBJECT IDENTIFIER ::= { enterprises 4294967296 }
belowBig OBJECT IDENTIFIER ::= { big 1 }
fine OBJECT IDENTIFIER ::= { enterprises 4294967295 }
END
)");
  EXPECT_EQ(unresolved(set), (std::vector<std::string>{
                                 "vendor (V-MIB) under notGiven",
                                 "vendorObject (V-MIB) under vendor",
                                 "loopA (V-MIB) under loopB",
                                 "loopB (V-MIB) under loopA",
                                 "self (V-MIB) under self",
                                 "big (V-MIB) under enterprises",
                                 "belowBig (V-MIB) under big",
                             }));
  EXPECT_EQ(set.unresolved[5].oversized_sub_id, "4294967296");
  EXPECT_FALSE(set.unresolved[6].oversized_sub_id);
  // A value list with neither parent nor number gives the empty OID, which
  // sorts first.
  EXPECT_EQ(summary(set), (std::vector<std::string>{"orphan  node", "fine 1.3.6.1.4.1.4294967295 node"}));
}

TEST(ParseMibModule, StopsLongChainsAtTheDepthLimit) {
  // Each link below the root adds one level; the chain is far deeper than
  // any real MIB, and must neither recurse without bound nor resolve.
  std::string text = "n0 OBJECT IDENTIFIER ::= { enterprises 1 }\n";
  for (int i = 1; i <= 200; ++i) {
    text += "n" + std::to_string(i) + " OBJECT IDENTIFIER ::= { n" + std::to_string(i - 1) + " 1 }\n";
  }
  MibSet set = read_one(text);
  // Definitions are resolved in order, so each finds its parent memoised.
  EXPECT_EQ(set.objects.size(), 201u);
  EXPECT_TRUE(set.unresolved.empty());

  // Resolved from the deep end first, the chain hits the limit.
  std::string reversed;
  for (int i = 200; i >= 1; --i) {
    reversed += "m" + std::to_string(i) + " OBJECT IDENTIFIER ::= { m" + std::to_string(i - 1) + " 1 }\n";
  }
  reversed += "m0 OBJECT IDENTIFIER ::= { enterprises 1 }\n";
  MibSet deep = read_one(reversed);
  EXPECT_FALSE(deep.unresolved.empty());
  EXPECT_EQ(deep.objects.size() + deep.unresolved.size(), 201u);
}

// A chain of definitions each under the one before, written root first:
// every link resolves, and its OID extends its parent's by one number.
std::string chain_mib(int links) {
  std::string text = "CHAIN-MIB DEFINITIONS ::= BEGIN\nc0 OBJECT IDENTIFIER ::= { enterprises 1 }\n";
  for (int i = 1; i < links; ++i) {
    text += "c" + std::to_string(i) + " OBJECT IDENTIFIER ::= { c" + std::to_string(i - 1) + " 7 }\n";
  }
  return text + "END\n";
}

TEST(ParseMibModule, ALongChainCostsInItsLength) {
  struct Cost {
    uint64_t bytes;
    size_t objects;
  };
  auto cost = [](int links) {
    std::string text = chain_mib(links);
    size_t objects = 0;
    const uint64_t bytes = test::allocated_bytes_of([&] { objects = read_one(text).objects.size(); });
    return Cost{bytes, objects};
  };
  const Cost small = cost(4000);
  const Cost large = cost(8000);
  ASSERT_EQ(small.objects, 4000u);
  ASSERT_EQ(large.objects, 8000u);
  // Twice the links cost about twice as much; keeping every OID as a whole
  // text would cost four times as much.
  EXPECT_LT(static_cast<double>(large.bytes) / static_cast<double>(small.bytes), 2.5)
      << small.bytes << " bytes for 4000 links, " << large.bytes << " for 8000";

  MibSet set = read_one(chain_mib(300));
  std::string expected = "1.3.6.1.4.1.1";
  for (int i = 1; i < 300; ++i) expected += ".7";
  EXPECT_EQ(set.objects.back().name, "c299");
  EXPECT_EQ(set.objects.back().oid.text(), expected);
  for (size_t i = 1; i < set.objects.size(); ++i) {
    EXPECT_TRUE(set.objects[i].oid.at_or_below(set.objects[i - 1].oid)) << i;
    EXPECT_FALSE(set.objects[i - 1].oid.at_or_below(set.objects[i].oid)) << i;
  }
}

TEST(ParseMibModule, LaterDefinitionsAndGivenRootsWin) {
  MibSet set = read_set({
      {"a.mib", "A-MIB DEFINITIONS ::= BEGIN dup OBJECT-TYPE SYNTAX Integer32 ::= { mib-2 1 } END"},
      {"b.mib",
       "B-MIB DEFINITIONS ::= BEGIN dup OBJECT-TYPE SYNTAX Counter32 ::= { mib-2 2 } "
       "mib-2 OBJECT IDENTIFIER ::= { mgmt 99 } END"},
  });
  ASSERT_EQ(set.objects.size(), 3u);
  EXPECT_EQ(set.objects[0].name, "mib-2");
  EXPECT_EQ(set.objects[0].oid.text(), "1.3.6.1.2.99");
  EXPECT_EQ(set.objects[1].oid.text(), "1.3.6.1.2.99.2");
  EXPECT_EQ(set.objects[1].module, "A-MIB");
  EXPECT_EQ(set.objects[1].syntax, "Integer32");
  EXPECT_EQ(set.objects[2].oid.text(), "1.3.6.1.2.99.2");
  EXPECT_EQ(set.objects[2].module, "B-MIB");
  EXPECT_EQ(set.objects[2].syntax, "Counter32");
}

TEST(ParseMibModule, TheSameFileTwiceGivesEverythingTwice) {
  MibSet set = read_set({{"t.mib", kTableMib}, {"t.mib", kTableMib}});
  EXPECT_EQ(set.modules, (std::vector<std::string>{"T-MIB", "T-MIB"}));
  ASSERT_EQ(set.objects.size(), 10u);
  for (size_t i = 0; i < 10; i += 2) EXPECT_EQ(set.objects[i].name, set.objects[i + 1].name);
}

TEST(ParseMibModule, SortsByNumbersThenName) {
  MibSet set = read_one(R"(
b10 OBJECT IDENTIFIER ::= { mib-2 2 2 1 10 }
b2 OBJECT IDENTIFIER ::= { mib-2 2 2 1 2 }
zz OBJECT IDENTIFIER ::= { mib-2 10 }
aa OBJECT IDENTIFIER ::= { mib-2 10 }
up OBJECT IDENTIFIER ::= { mib-2 2 }
)");
  EXPECT_EQ(summary(set), (std::vector<std::string>{
                              "up 1.3.6.1.2.1.2 node",
                              "b2 1.3.6.1.2.1.2.2.1.2 node",
                              "b10 1.3.6.1.2.1.2.2.1.10 node",
                              "aa 1.3.6.1.2.1.10 node",
                              "zz 1.3.6.1.2.1.10 node",
                          }));
}

struct ClauseCase {
  std::string body;
  std::optional<std::string> syntax;
  std::optional<std::string> access;
  std::optional<std::string> units;
  std::optional<std::string> description;
};

TEST(ParseMibModule, ReadsTheClausesOfAnObject) {
  const std::vector<ClauseCase> cases = {
      {"SYNTAX INTEGER{up(1),down(2)} MAX-ACCESS read-write", "INTEGER { up(1), down(2) }", "read-write", {}, {}},
      {"SYNTAX  OCTET STRING(SIZE(0..255)) ACCESS read-only", "OCTET STRING (SIZE (0..255))", "read-only", {}, {}},
      {"SYNTAX Integer32 ( 1 .. 100 ) UNITS \"seconds\"", "Integer32 (1..100)", {}, "seconds", {}},
      {"SYNTAX SEQUENCE OF IfEntry", "SEQUENCE OF IfEntry", {}, {}, {}},
      {"SYNTAX Integer32 (-2147483648..2147483647)", "Integer32 (2147483648..2147483647)", {}, {}, {}},
      {"SYNTAX", "", {}, {}, {}},                                         // present and empty
      {"SYNTAX UNITS \"s\" STATUS current", "UNITS \"s\"", {}, "s", {}},  // the first token is taken whatever it is
      {"MAX-ACCESS \"x\" ACCESS read-only", {}, {}, {}, {}},
      {"MAX-ACCESS ACCESS read-only", {}, "ACCESS", {}, {}},
      {"DESCRIPTION \"  Two\n        lines\tand\xc2\xa0more  \"", {}, {}, {}, "Two lines and more"},
      {"DESCRIPTION \" \n \"", {}, {}, {}, ""},
      {"DESCRIPTION current", {}, {}, {}, {}},
      {"UNITS seconds", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    MibSet set = read_one("o OBJECT-TYPE " + c.body + " ::= { mib-2 1 }");
    ASSERT_EQ(set.objects.size(), 1u) << c.body;
    const MibObject& o = set.objects[0];
    EXPECT_EQ(o.syntax, c.syntax) << c.body;
    EXPECT_EQ(o.access, c.access) << c.body;
    EXPECT_EQ(o.units, c.units) << c.body;
    EXPECT_EQ(o.description, c.description) << c.body;
  }
}

TEST(ParseMibModule, KindsFollowTheConstruct) {
  MibSet set = read_one(R"(
n1 NOTIFICATION-TYPE OBJECTS { x } ::= { mib-2 1 }
n2 TRAP-TYPE ENTERPRISE e ::= { mib-2 2 }
c1 OBJECT-GROUP OBJECTS { x } ::= { mib-2 3 }
c2 NOTIFICATION-GROUP NOTIFICATIONS { n1 } ::= { mib-2 4 }
c3 MODULE-COMPLIANCE MODULE MANDATORY-GROUPS { c1 } ::= { mib-2 5 }
c4 AGENT-CAPABILITIES PRODUCT-RELEASE "1" ::= { mib-2 6 }
d1 OBJECT IDENTIFIER ::= { mib-2 7 }
d2 MODULE-IDENTITY LAST-UPDATED "x" ::= { mib-2 8 }
d3 OBJECT-IDENTITY STATUS current ::= { mib-2 9 }
)");
  EXPECT_EQ(summary(set), (std::vector<std::string>{
                              "n1 1.3.6.1.2.1.1 notification",
                              "n2 1.3.6.1.2.1.2 notification",
                              "c1 1.3.6.1.2.1.3 conformance",
                              "c2 1.3.6.1.2.1.4 conformance",
                              "c3 1.3.6.1.2.1.5 conformance",
                              "c4 1.3.6.1.2.1.6 conformance",
                              "d1 1.3.6.1.2.1.7 node",
                              "d2 1.3.6.1.2.1.8 node",
                              "d3 1.3.6.1.2.1.9 node",
                          }));
}

}  // namespace
}  // namespace qm
