#include "qm-commands/cmds/mib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "captured_context.h"
#include "qm-core/file.h"
#include "qm-mib/snmp_input.h"
#include "support/failing_writer.h"

namespace qm {
namespace {

const std::filesystem::path kMibData = std::filesystem::path(QM_TEST_DATA) / "mib";

MibArgs args_for(std::vector<std::filesystem::path> files, std::vector<std::string> objects = {},
                 bool telegraf = false) {
  MibArgs args;
  args.files = std::move(files);
  args.objects = std::move(objects);
  args.telegraf = telegraf;
  args.instance = "inputs.snmp";
  return args;
}

struct Run {
  Streams streams;
  Status status;
};

std::unique_ptr<Run> run_in(const std::filesystem::path& dir, const MibArgs& args, bool json = false) {
  auto run = std::make_unique<Run>();
  run->streams.ctx.start_dir = dir;
  run->streams.ctx.json = json;
  run->status = run_mib(args, run->streams.ctx);
  return run;
}

// A scratch directory with MIB texts of our own.
class ScratchDir {
 public:
  ScratchDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("qm-mib-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

TEST(MibCommand, PrintsEveryResolvedObjectInOidOrder) {
  auto run = run_in(kMibData, args_for({"t.mib"}));
  ASSERT_TRUE(run->status.ok()) << run->status.error().display_alternate();
  EXPECT_EQ(run->streams.out->text(),
            "NAME      OID                      KIND          SYNTAX                         ACCESS          UNITS\n"
            "tMIB      1.3.6.1.2.1.4242         node\n"
            "tScalars  1.3.6.1.2.1.4242.1       node\n"
            "tUptime   1.3.6.1.2.1.4242.1.1     scalar        Integer32                      read-only       seconds\n"
            "tVersion  1.3.6.1.2.1.4242.1.2     scalar        DisplayString (SIZE (0..64))   read-only\n"
            "tSecret   1.3.6.1.2.1.4242.1.3     scalar        Integer32                      not-accessible\n"
            "tTable    1.3.6.1.2.1.4242.2       table         SEQUENCE OF TEntry             not-accessible\n"
            "tEntry    1.3.6.1.2.1.4242.2.1     row           TEntry                         not-accessible\n"
            "tIndex    1.3.6.1.2.1.4242.2.1.1   column        Integer32 (1..2147483647)      not-accessible\n"
            "tDescr    1.3.6.1.2.1.4242.2.1.2   column        DisplayString (SIZE (0..255))  read-only\n"
            "tPhys     1.3.6.1.2.1.4242.2.1.3   column        PhysAddress                    read-only\n"
            "tAddr     1.3.6.1.2.1.4242.2.1.4   column        IpAddress                      read-only\n"
            "tOctets   1.3.6.1.2.1.4242.2.1.10  column        Counter32                      read-only       octets\n"
            "tNotify   1.3.6.1.2.1.4242.3       notification\n");
  EXPECT_EQ(run->streams.err->text(), "");
}

std::vector<std::string> first_cells(const std::string& table) {
  std::vector<std::string> names;
  size_t pos = table.find('\n') + 1;  // past the header
  while (pos < table.size()) {
    size_t end = table.find('\n', pos);
    names.push_back(table.substr(pos, table.find(' ', pos) - pos));
    pos = end + 1;
  }
  return names;
}

TEST(MibCommand, ObjectsBringEverythingBelowThemOnce) {
  struct Case {
    std::vector<std::string> objects;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {{"tTable"}, {"tTable", "tEntry", "tIndex", "tDescr", "tPhys", "tAddr", "tOctets"}},
      {{"tDescr", "tEntry"}, {"tEntry", "tIndex", "tDescr", "tPhys", "tAddr", "tOctets"}},
      {{"tNotify", "tUptime", "tNotify"}, {"tUptime", "tNotify"}},
  };
  for (const auto& c : cases) {
    auto run = run_in(kMibData, args_for({"t.mib"}, c.objects));
    ASSERT_TRUE(run->status.ok());
    EXPECT_EQ(first_cells(run->streams.out->text()), c.names) << c.objects.front();
  }
}

TEST(MibCommand, TelegrafOutputIsTheEmittedTextAlone) {
  auto run = run_in(kMibData, args_for({"t.mib"}, {"tTable"}, true));
  ASSERT_TRUE(run->status.ok()) << run->status.error().display_alternate();
  auto golden = read_file(kMibData / "t-table.telegraf.toml");
  ASSERT_TRUE(golden.ok());
  EXPECT_EQ(run->streams.out->text(), *golden);
}

TEST(MibCommand, UsageErrorsComeAfterEveryFileWasRead) {
  struct Case {
    std::vector<std::filesystem::path> files;
    std::vector<std::string> objects;
    bool telegraf;
    std::string message;
    bool usage;
  };
  const std::string missing = (kMibData / "missing.mib").string();
  const std::vector<Case> cases = {
      {{"t.mib"}, {"nope", "tTable", "mib-2", "nope"}, false, "unknown object(s): nope, mib-2, nope", true},
      {{"t.mib"}, {"nope"}, true, "unknown object(s): nope", true},
      {{"t.mib"}, {}, true, "--telegraf needs --object NAME", true},
      {{"t.mib", "missing.mib"}, {}, true, missing + ": No such file or directory (os error 2)", false},
      {{"missing.mib", "t.mib"}, {"nope"}, false, missing + ": No such file or directory (os error 2)", false},
      {{"."}, {}, false, (kMibData / ".").string() + ": Is a directory (os error 21)", false},
  };
  for (const auto& c : cases) {
    auto run = run_in(kMibData, args_for(c.files, c.objects, c.telegraf));
    ASSERT_FALSE(run->status.ok()) << c.message;
    EXPECT_EQ(run->status.error().display_alternate(), c.message);
    EXPECT_EQ(run->status.error().is<UsageError>(), c.usage) << c.message;
    EXPECT_EQ(run->streams.out->text(), "") << c.message;
    EXPECT_EQ(run->streams.err->text(), "") << c.message;
  }
}

constexpr const char* kVendorMib = R"(
VENDOR-MIB DEFINITIONS ::= BEGIN
vendor OBJECT IDENTIFIER ::= { acmeRoot 7 }
vendorName OBJECT-TYPE SYNTAX DisplayString MAX-ACCESS read-only ::= { vendor 1 }
vendorBig OBJECT IDENTIFIER ::= { enterprises 4294967296 }
known OBJECT-TYPE SYNTAX Integer32 ::= { enterprises 99 }
END
)";

TEST(MibCommand, WarnsOfWhatDidNotResolveInBothModes) {
  ScratchDir dir;
  dir.write("vendor.mib", kVendorMib);
  const std::string warnings =
      "unresolved: vendor (VENDOR-MIB) is under acmeRoot, which no given file defines\n"
      "unresolved: vendorName (VENDOR-MIB) is under vendor, which no given file defines\n"
      "unresolved: vendorBig (VENDOR-MIB) has the sub-identifier 4294967296, which does not fit 32 bits\n";
  for (bool json : {false, true}) {
    auto run = run_in(dir.path(), args_for({"vendor.mib"}), json);
    ASSERT_TRUE(run->status.ok());
    EXPECT_EQ(run->streams.err->text(), warnings);
    if (json) {
      Json doc = Json::parse(run->streams.out->text());
      ASSERT_EQ(doc["objects"].size(), 1u);
      EXPECT_EQ(doc["objects"][0]["name"], "known");
    } else {
      EXPECT_EQ(first_cells(run->streams.out->text()), std::vector<std::string>{"known"});
    }
  }
}

TEST(MibCommand, JsonHasTheSelectionAndAllModulesAndUnresolved) {
  ScratchDir dir;
  dir.write("vendor.mib", kVendorMib);
  auto run = run_in(dir.path(), args_for({"vendor.mib", kMibData / "t.mib"}, {"tScalars", "tEntry"}), true);
  ASSERT_TRUE(run->status.ok()) << run->status.error().display_alternate();
  Json doc = Json::parse(run->streams.out->text());
  EXPECT_EQ(doc["modules"], Json::parse(R"(["VENDOR-MIB", "T-MIB"])"));
  EXPECT_FALSE(doc.contains("telegraf"));
  ASSERT_EQ(doc["unresolved"].size(), 3u);
  EXPECT_EQ(doc["unresolved"][0], Json::parse(R"({"name": "vendor", "module": "VENDOR-MIB", "parent": "acmeRoot"})"));
  EXPECT_EQ(doc["unresolved"][2]["parent"], "enterprises");
  std::vector<std::string> names;
  for (const auto& o : doc["objects"]) names.push_back(o["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"tScalars", "tUptime", "tVersion", "tSecret", "tEntry", "tIndex", "tDescr",
                                             "tPhys", "tAddr", "tOctets"}));
  EXPECT_EQ(doc["objects"][0], Json::parse(R"({"name": "tScalars", "module": "T-MIB", "oid": "1.3.6.1.2.1.4242.1",
                                               "kind": "node"})"));
  EXPECT_EQ(doc["objects"][1], Json::parse(R"({"name": "tUptime", "module": "T-MIB", "oid": "1.3.6.1.2.1.4242.1.1",
                                               "kind": "scalar", "syntax": "Integer32", "access": "read-only",
                                               "units": "seconds",
                                               "description": "Time since the last restart."})"));
  EXPECT_EQ(doc["objects"][4]["index"], Json::parse(R"(["tIndex"])"));
  // keys sorted, two-space indentation
  EXPECT_TRUE(run->streams.out->text().starts_with("{\n  \"modules\": [\n"));
}

TEST(MibCommand, JsonCarriesTheTelegrafTextOnce) {
  auto run = run_in(kMibData, args_for({"t.mib"}, {"tTable"}, true), true);
  ASSERT_TRUE(run->status.ok());
  Json doc = Json::parse(run->streams.out->text());
  auto golden = read_file(kMibData / "t-table.telegraf.toml");
  ASSERT_TRUE(golden.ok());
  EXPECT_EQ(doc["telegraf"], *golden);
  EXPECT_EQ(doc["objects"].size(), 7u);
}

TEST(MibCommand, ReadsRelativeToTheStartDirectoryAndLabelsAsWritten) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "sub");
  // No module header: the definitions carry the argument as their module.
  // An ill-formed byte reads as U+FFFD.
  dir.write("sub/bare.mib", "b OBJECT-TYPE DESCRIPTION \"caf\xff\" ::= { mib-2 7 }\n");
  auto run = run_in(dir.path(), args_for({"sub/bare.mib"}), true);
  ASSERT_TRUE(run->status.ok()) << run->status.error().display_alternate();
  Json doc = Json::parse(run->streams.out->text());
  EXPECT_EQ(doc["modules"], Json::array());
  EXPECT_EQ(doc["objects"][0]["module"], "sub/bare.mib");
  EXPECT_EQ(doc["objects"][0]["description"], "caf\xef\xbf\xbd");
}

TEST(MibCommand, NothingResolvedGivesTheHeaderAlone) {
  ScratchDir dir;
  dir.write("empty.mib", "EMPTY-MIB DEFINITIONS ::= BEGIN END\n");
  auto run = run_in(dir.path(), args_for({"empty.mib"}));
  ASSERT_TRUE(run->status.ok());
  EXPECT_EQ(run->streams.out->text(), "NAME  OID  KIND  SYNTAX  ACCESS  UNITS\n");
  auto json = run_in(dir.path(), args_for({"empty.mib"}), true);
  EXPECT_EQ(Json::parse(json->streams.out->text())["objects"], Json::array());
}

// The document as print_json writes it when built as a tree of values.
std::string document_through_tree(const MibSet& set, const std::vector<const MibObject*>& selection,
                                  const std::string* telegraf) {
  Json objects = Json::array();
  for (const MibObject* object : selection) objects.push_back(mib_object_to_value(*object));
  Json unresolved = Json::array();
  for (const auto& entry : set.unresolved) unresolved.push_back(mib_unresolved_to_value(entry));
  Json document = {{"modules", set.modules}, {"objects", std::move(objects)}, {"unresolved", std::move(unresolved)}};
  if (telegraf) document["telegraf"] = *telegraf;
  return pretty_json(document) + "\n";
}

std::vector<MibFile> net_snmp_modules() {
  std::vector<MibFile> files;
  for (const auto& entry : std::filesystem::directory_iterator(kMibData / "net-snmp")) {
    if (entry.path().extension() != ".txt") continue;
    auto text = read_file(entry.path());
    EXPECT_TRUE(text.ok());
    files.push_back({entry.path().filename().string(), text.ok() ? *text : ""});
  }
  return files;
}

TEST(MibCommand, TheJsonDocumentIsWhatTheTreeFormWrites) {
  // Texts the escaping must get right: quotes, backslashes, controls, DEL,
  // a C1 control and other UTF-8, in a description, units and a syntax.
  const std::string hostile =
      "H-MIB DEFINITIONS ::= BEGIN\n"
      "h OBJECT-TYPE SYNTAX Foo \"q\x01\" UNITS \"a\\b\x01\x7f\xc2\x85\xe2\x82\xac\" MAX-ACCESS read-only "
      "DESCRIPTION \"hi\x1f\x08\x0c tab\there\" INDEX { IMPLIED hIndex } ::= { mib-2 77 }\n"
      "lost OBJECT IDENTIFIER ::= { nowhere 1 }\n"
      "END\n";
  struct Case {
    const char* what;
    std::vector<MibFile> files;
    std::vector<std::string> names;
    bool telegraf;
  };
  const Case cases[] = {
      {"net-snmp", net_snmp_modules(), {}, false},
      {"net-snmp ifTable --telegraf", net_snmp_modules(), {"ifTable"}, true},
      {"hostile texts", {{"h.mib", hostile}}, {}, false},
      {"nothing", {{"e.mib", "E DEFINITIONS ::= BEGIN END\n"}}, {}, false},
  };
  for (const auto& c : cases) {
    MibSet set = parse_mib_module(c.files);
    auto selected = select_mib_objects(set, c.names);
    const auto& selection = std::get<std::vector<const MibObject*>>(selected);
    std::string telegraf;
    if (c.telegraf) telegraf = std::get<std::string>(render_snmp_input(set, c.names, "in\"st"));
    const std::string* text = c.telegraf ? &telegraf : nullptr;
    EXPECT_EQ(mib_json_document(set, selection, text), document_through_tree(set, selection, text)) << c.what;
  }

  // Texts that are not UTF-8 cannot come from a file, which is read with
  // replacement, but are written as the tree form writes them all the same.
  MibSet set;
  set.modules = {"BAD\xff-MIB", "caf\xc3"};
  set.unresolved.push_back({"x\xe2\x82", "M", "", {}});
  MibObject object;
  object.name = "n\x80";
  object.description = "";
  set.objects.push_back(object);
  std::vector<const MibObject*> selection = {&set.objects.front()};
  EXPECT_EQ(mib_json_document(set, selection, nullptr), document_through_tree(set, selection, nullptr));
}

TEST(MibCommand, AFailedWriteIsTheCommandsError) {
  Streams streams;
  streams.ctx.start_dir = kMibData;
  streams.ctx.out = std::make_unique<FailingWriter>(EPIPE);
  Status status = run_mib(args_for({"t.mib"}), streams.ctx);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display_alternate(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace qm
