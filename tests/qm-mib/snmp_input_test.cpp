#include "qm-mib/snmp_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mib_files.h"
#include "qm-core/file.h"
#include "qm-spec/toml.h"

namespace qm {
namespace {

MibSet t_mib() {
  auto text = read_file(std::string(QM_TEST_DATA) + "/mib/t.mib");
  EXPECT_TRUE(text.ok());
  std::vector<MibFile> files = {{"t.mib", text.ok() ? *text : ""}};
  return parse_mib_module(files);
}

std::string render(const MibSet& set, std::vector<std::string> names, std::string_view instance = "inputs.snmp") {
  SnmpInputResult result = render_snmp_input(set, names, instance);
  if (auto* unknown = std::get_if<std::vector<std::string>>(&result)) {
    ADD_FAILURE() << "unknown: " << unknown->front();
    return {};
  }
  return std::get<std::string>(result);
}

// The name lines of the blocks, in order, headers shortened:
// "field tUptime", "table tTable", "column tDescr".
std::vector<std::string> blocks(const std::string& text) {
  std::vector<std::string> out;
  std::string kind;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.ends_with(".options.field]]")) kind = "field";
    if (line.ends_with(".options.table]]")) kind = "table";
    if (line.ends_with(".options.table.field]]")) kind = "column";
    if (line.starts_with("name = ")) out.push_back(kind + " " + line.substr(8, line.size() - 9));
  }
  return out;
}

TEST(RenderSnmpInput, ChoosesFieldsAndTablesByKind) {
  const MibSet set = t_mib();
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> blocks;
  };
  const std::vector<std::string> all_columns = {"table tTable", "column tDescr", "column tPhys", "column tAddr",
                                                "column tOctets"};
  const std::vector<Case> cases = {
      {{"tTable"}, all_columns},
      {{"tEntry"}, all_columns},  // a row gives its whole table
      {{"tOctets"}, {"table tTable", "column tOctets"}},
      {{"tOctets", "tDescr"}, {"table tTable", "column tDescr", "column tOctets"}},
      {{"tTable", "tAddr"}, {"table tTable", "column tAddr"}},
      {{"tAddr", "tTable"}, all_columns},
      // a node: its accessible scalars, and its tables whole
      {{"tScalars"}, {"field tUptime", "field tVersion"}},
      {{"tMIB"},
       {"field tUptime", "field tVersion", "table tTable", "column tDescr", "column tPhys", "column tAddr",
        "column tOctets"}},
      // named directly, a scalar is polled whatever its access; once
      {{"tSecret", "tScalars", "tSecret"}, {"field tSecret", "field tUptime", "field tVersion"}},
      {{"tTable", "tVersion"},
       {"field tVersion", "table tTable", "column tDescr", "column tPhys", "column tAddr", "column tOctets"}},
      {{"tNotify"}, {}},
      {{"tIndex"}, {"table tTable"}},  // a not-accessible column is never polled
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blocks(render(set, c.names)), c.blocks) << c.names.front();
  }
}

TEST(RenderSnmpInput, WritesTheBlocksOfAScalar) {
  const MibSet set = t_mib();
  EXPECT_EQ(render(set, {"tUptime", "tVersion"}),
            "[[spec.instances.\"inputs.snmp\".options.field]]\n"
            "name = \"tUptime\"\n"
            "oid = \"1.3.6.1.2.1.4242.1.1.0\"\n"
            "# Integer32; units: seconds\n"
            "\n"
            "[[spec.instances.\"inputs.snmp\".options.field]]\n"
            "name = \"tVersion\"\n"
            "oid = \"1.3.6.1.2.1.4242.1.2.0\"\n"
            "# DisplayString (SIZE (0..64))\n"
            "\n");
}

TEST(RenderSnmpInput, OrdersTablesByNameAfterTheScalars) {
  std::vector<MibFile> files = {{"x", R"(
zTable OBJECT-TYPE SYNTAX SEQUENCE OF Z ::= { mib-2 1 }
aTable OBJECT-TYPE SYNTAX SEQUENCE OF A ::= { mib-2 2 }
aTableX OBJECT-TYPE SYNTAX Integer32 ::= { mib-2 20 }
bare OBJECT-TYPE ::= { mib-2 3 }
empty OBJECT-TYPE SYNTAX ::= { mib-2 4 }
)"}};
  MibSet set = parse_mib_module(files);
  std::string text = render(set, {"zTable", "aTable", "bare", "empty"});
  EXPECT_EQ(blocks(text), (std::vector<std::string>{"field bare", "field empty", "table aTable", "table zTable"}));
  // no syntax and no units, or an empty syntax: no comment line
  EXPECT_EQ(text.find('#'), std::string::npos);
  // a table at .2 does not take the object at .20
  EXPECT_EQ(text.find("aTableX"), std::string::npos);
}

TEST(RenderSnmpInput, UnknownNamesComeBackInOrder) {
  const MibSet set = t_mib();
  // mib-2 is a root, but no given file defines it
  SnmpInputResult result = render_snmp_input(set, {"b", "tTable", "mib-2", "b"}, "inputs.snmp");
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(result));
  EXPECT_EQ(std::get<std::vector<std::string>>(result), (std::vector<std::string>{"b", "mib-2", "b"}));
}

TEST(RenderSnmpInput, MibTextsCannotBreakTheToml) {
  // A UNITS text that tries to open a table of its own, and an instance
  // key with a quote, a backslash and controls.
  std::vector<MibFile> files = {
      {"x",
       "evil OBJECT-TYPE SYNTAX Integer32 UNITS \"s\n[[spec.instances.x.options.field]]\r\noid = 'x'\x01\" "
       "::= { mib-2 1 }\n"}};
  MibSet set = parse_mib_module(files);
  std::string text = render(set, {"evil"}, "in\"st\\ance\x7f\x01");
  EXPECT_NE(text.find("[[spec.instances.\"in\\\"st\\\\ance\\u007f\\u0001\".options.field]]\n"), std::string::npos)
      << text;
  auto value = read_toml(text, TomlLimits{});
  ASSERT_TRUE(value.ok()) << value.error().display_alternate() << "\n" << text;
  const Json& instance = (*value)["spec"]["instances"]["in\"st\\ance\x7f\x01"];
  ASSERT_EQ(instance["options"]["field"].size(), 1u);
  EXPECT_EQ(instance["options"]["field"][0]["oid"], "1.3.6.1.2.1.1.0");
  EXPECT_EQ(instance["options"]["field"][0].size(), 2u);
}

TEST(RenderSnmpInput, EveryTableOfTheIfMibReadsBackAsToml) {
  auto text = read_file(std::string(QM_TEST_DATA) + "/mib/net-snmp/IF-MIB.txt");
  ASSERT_TRUE(text.ok());
  std::vector<MibFile> files = {{"IF-MIB.txt", *text}};
  MibSet set = parse_mib_module(files);
  std::string toml = render(set, {"interfaces", "ifMIB"});
  auto value = read_toml(toml, TomlLimits{});
  ASSERT_TRUE(value.ok()) << value.error().display_alternate();
  const Json& options = (*value)["spec"]["instances"]["inputs.snmp"]["options"];
  std::vector<std::string> tables;
  for (const auto& table : options["table"]) tables.push_back(table["name"]);
  EXPECT_EQ(tables,
            (std::vector<std::string>{"ifRcvAddressTable", "ifStackTable", "ifTable", "ifTestTable", "ifXTable"}));
  EXPECT_EQ(options["field"][0]["name"], "ifNumber");
  EXPECT_EQ(options["field"][0]["oid"], "1.3.6.1.2.1.2.1.0");
}

// IF-MIB and RFC1213-MIB both define ifTable and its columns, at the same
// OIDs: each column is written once, the first module's (IF-MIB's, whose
// ifIndex is an InterfaceIndex rather than an INTEGER).
TEST(RenderSnmpInput, ColumnsDefinedByTwoModulesAreWrittenOnce) {
  MibSet set = parse_mib_module(read_mib_dir(net_snmp_mib_dir()));
  std::vector<std::string> if_columns;
  for (const char* name : {"ifIndex",       "ifDescr",        "ifType",          "ifMtu",         "ifSpeed",
                           "ifPhysAddress", "ifAdminStatus",  "ifOperStatus",    "ifLastChange",  "ifInOctets",
                           "ifInUcastPkts", "ifInNUcastPkts", "ifInDiscards",    "ifInErrors",    "ifInUnknownProtos",
                           "ifOutOctets",   "ifOutUcastPkts", "ifOutNUcastPkts", "ifOutDiscards", "ifOutErrors",
                           "ifOutQLen",     "ifSpecific"}) {
    if_columns.push_back(std::string("column ") + name);
  }
  std::vector<std::string> whole_table = {"table ifTable"};
  whole_table.insert(whole_table.end(), if_columns.begin(), if_columns.end());
  std::vector<std::string> under_node = {"field ifNumber"};
  under_node.insert(under_node.end(), whole_table.begin(), whole_table.end());
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"ifTable"}, whole_table},
      {{"ifEntry"}, whole_table},
      {{"ifMtu", "ifDescr"}, {"table ifTable", "column ifDescr", "column ifMtu"}},
      {{"interfaces"}, under_node},
  };
  for (const auto& c : cases) {
    std::string toml = render(set, c.names);
    EXPECT_EQ(blocks(toml), c.expected) << c.names.front();
  }
  std::string toml = render(set, {"ifIndex"});
  EXPECT_NE(toml.find("# InterfaceIndex\n"), std::string::npos) << toml;
  EXPECT_TRUE(read_toml(toml, TomlLimits{}).ok());
}

TEST(JsonQuote, EscapesWhatJsonAndTomlRequire) {
  EXPECT_EQ(json_quote(""), "\"\"");
  EXPECT_EQ(json_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(json_quote("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
  EXPECT_EQ(json_quote(std::string("\0\x1b\x1f\x7f", 4)), "\"\\u0000\\u001b\\u001f\\u007f\"");
  EXPECT_EQ(json_quote("caf\xc3\xa9 \xc2\x85"), "\"caf\xc3\xa9 \xc2\x85\"");
}

}  // namespace
}  // namespace qm
