#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mib_files.h"
#include "qm-mib/mib_set.h"

namespace qm {
namespace {

TEST(NetSnmpMibs, UcdSnmpMibResolvesOnTheBuiltInRoots) {
  std::vector<MibFile> files = {read_test_mib("UCD-SNMP-MIB.txt")};
  MibSet set = parse_mib_module(files);
  EXPECT_EQ(set.modules, std::vector<std::string>{"UCD-SNMP-MIB"});
  const MibObject* mem = find_object(set, "memTotalReal");
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->oid.text(), "1.3.6.1.4.1.2021.4.5");
  EXPECT_EQ(mem->kind, MibNodeKind::Scalar);
  EXPECT_EQ(mem->module, "UCD-SNMP-MIB");
  EXPECT_EQ(mem->syntax, "Integer32");
  EXPECT_EQ(mem->access, "read-only");
  EXPECT_EQ(mem->units, "kB");
  EXPECT_EQ(mem->description, "The total amount of real/physical memory installed on this host.");
  const MibObject* la = find_object(set, "laLoad");
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(la->oid.text(), "1.3.6.1.4.1.2021.10.1.3");
  EXPECT_EQ(la->kind, MibNodeKind::Column);
  EXPECT_EQ(find_object(set, "laEntry")->index, std::vector<std::string>{"laIndex"});
}

TEST(NetSnmpMibs, IfTableComesOutWithItsColumns) {
  std::vector<MibFile> files = {read_test_mib("IF-MIB.txt")};
  MibSet set = parse_mib_module(files);
  const MibObject* table = find_object(set, "ifTable");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->oid.text(), "1.3.6.1.2.1.2.2");
  EXPECT_EQ(table->kind, MibNodeKind::Table);
  EXPECT_EQ(table->syntax, "SEQUENCE OF IfEntry");
  const MibObject* entry = find_object(set, "ifEntry");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, MibNodeKind::Row);
  EXPECT_EQ(entry->index, std::vector<std::string>{"ifIndex"});
  std::vector<std::string> columns;
  for (const auto& o : set.objects) {
    if (o.oid.text().starts_with("1.3.6.1.2.1.2.2.1.")) {
      EXPECT_EQ(o.kind, MibNodeKind::Column) << o.name;
      columns.push_back(o.name);
    }
  }
  EXPECT_EQ(columns, (std::vector<std::string>{
                         "ifIndex",       "ifDescr",        "ifType",          "ifMtu",         "ifSpeed",
                         "ifPhysAddress", "ifAdminStatus",  "ifOperStatus",    "ifLastChange",  "ifInOctets",
                         "ifInUcastPkts", "ifInNUcastPkts", "ifInDiscards",    "ifInErrors",    "ifInUnknownProtos",
                         "ifOutOctets",   "ifOutUcastPkts", "ifOutNUcastPkts", "ifOutDiscards", "ifOutErrors",
                         "ifOutQLen",     "ifSpecific"}));
  EXPECT_EQ(find_object(set, "ifAdminStatus")->syntax, "INTEGER { up(1), down(2), testing(3) }");
  EXPECT_EQ(find_object(set, "ifInOctets")->oid.text(), "1.3.6.1.2.1.2.2.1.10");
  // ifXEntry augments ifEntry and so is indexed by ifIndex too.
  EXPECT_EQ(find_object(set, "ifXEntry")->index, std::vector<std::string>{"ifIndex"});
  EXPECT_EQ(find_object(set, "ifHCInOctets")->kind, MibNodeKind::Column);
  // The traps hang under snmpTraps of SNMPv2-MIB, which was not given.
  std::vector<std::string> unresolved;
  for (const auto& u : set.unresolved) unresolved.push_back(u.name + " " + u.module + " " + u.parent);
  EXPECT_EQ(unresolved, (std::vector<std::string>{"linkDown IF-MIB snmpTraps", "linkUp IF-MIB snmpTraps"}));
}

TEST(NetSnmpMibs, TheWholeSetResolvesTogether) {
  std::vector<MibFile> files = read_mib_dir(net_snmp_mib_dir());
  ASSERT_EQ(files.size(), 78u);
  MibSet set = parse_mib_module(files);
  EXPECT_GE(set.modules.size(), files.size());
  EXPECT_GT(set.objects.size(), 3000u);
  // Every definition resolves when every module is given, but those whose
  // parent lives in a module net-snmp does not ship.
  std::set<std::string> parents;
  for (const auto& u : set.unresolved) parents.insert(u.parent);
  for (const auto& parent : parents) EXPECT_EQ(find_object(set, parent), nullptr) << parent;
  const MibObject* sys = find_object(set, "sysUpTime");
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->oid.text(), "1.3.6.1.2.1.1.3");
  EXPECT_EQ(find_object(set, "snmpEngineID")->oid.text(), "1.3.6.1.6.3.10.2.1.1");
  EXPECT_EQ(find_object(set, "ipAddressTable")->kind, MibNodeKind::Table);
  for (size_t i = 1; i < set.objects.size(); ++i) {
    ASSERT_FALSE(compare_mib_objects(set.objects[i], set.objects[i - 1])) << set.objects[i].name;
  }
}

}  // namespace
}  // namespace qm
