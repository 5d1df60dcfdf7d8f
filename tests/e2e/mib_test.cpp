// `mib` through the binary: output streams, exit codes, and what it loads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "qm-core/json.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kMibData = std::string(QM_TEST_DATA) + "/mib";

TEST(MibBinary, PrintsTheTableTheTomlAndTheJson) {
  Sandbox sandbox;
  ProcessResult table = sandbox.run({"mib", kMibData + "/t.mib"});
  EXPECT_EQ(table.exit_code, 0);
  EXPECT_THAT(table.out, StartsWith("NAME      OID                      KIND          SYNTAX"));
  EXPECT_THAT(table.out, HasSubstr("\ntOctets   1.3.6.1.2.1.4242.2.1.10  column        Counter32"));
  EXPECT_EQ(table.err, "");

  ProcessResult toml = sandbox.run({"mib", "--object", "tTable", "--telegraf", kMibData + "/t.mib"});
  EXPECT_EQ(toml.exit_code, 0);
  EXPECT_EQ(toml.out, read_file_text(kMibData + "/t-table.telegraf.toml"));

  ProcessResult json = sandbox.run({"-o", "json", "mib", "--object", "tUptime", kMibData + "/t.mib"});
  EXPECT_EQ(json.exit_code, 0);
  Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["modules"], Json::parse(R"(["T-MIB"])"));
  EXPECT_EQ(doc["objects"].size(), 1u);
  EXPECT_EQ(doc["unresolved"], Json::array());
}

TEST(MibBinary, FailuresGoToTheErrorStreamWithTheirExitCodes) {
  Sandbox sandbox;
  write_text_file(sandbox.file("orphan.mib"), "x OBJECT IDENTIFIER ::= { nowhere 1 }\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"mib", "--object", "a", "--object", "b", kMibData + "/t.mib"}, 2, "error: unknown object(s): a, b\n"},
      {{"mib", "--telegraf", kMibData + "/t.mib"}, 2, "error: --telegraf needs --object NAME\n"},
      {{"mib", "missing.mib"},
       1,
       "error: " + sandbox.file("missing.mib") + ": No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = sandbox.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
  }
  // Unresolved definitions are warnings, not failures.
  ProcessResult orphan = sandbox.run({"mib", "orphan.mib"});
  EXPECT_EQ(orphan.exit_code, 0);
  EXPECT_EQ(orphan.err, "unresolved: x (orphan.mib) is under nowhere, which no given file defines\n");
  EXPECT_EQ(orphan.out, "NAME  OID  KIND  SYNTAX  ACCESS  UNITS\n");
}

TEST(MibBinary, LoadsNoNetworkOrJavaScriptLibrary) {
  Sandbox sandbox;
  const std::string log = sandbox.file("ld");
  ProcessResult r = sandbox.run({"mib", kMibData + "/t.mib"}, "", {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", log}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string loaded;
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.dir())) {
    if (entry.path().filename().string().starts_with("ld.")) loaded += read_file_text(entry.path().string());
  }
  ASSERT_THAT(loaded, HasSubstr("file="));
  for (const char* library : {"libcurl", "libssl", "libidn2", "mozjs", "qm-js-engine", "quillctl-http"}) {
    EXPECT_THAT(loaded, Not(HasSubstr(library))) << library;
  }
}

}  // namespace
}  // namespace qm::test
