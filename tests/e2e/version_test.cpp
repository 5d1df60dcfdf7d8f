// The parser's outcomes through the binary: help and version on standard
// output with 0, every parser error on standard error with 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

TEST(ParserOutcomes, VersionNamesTheProgramWhateverTheFileIsCalled) {
  Sandbox sandbox;
  const std::string renamed = sandbox.file("qc");
  std::filesystem::create_symlink(QUILLCTL_BIN, renamed);
  for (const std::string& program : {std::string(QUILLCTL_BIN), renamed}) {
    for (std::string flag : {"--version", "-V"}) {
      ProcessOptions options;
      options.env = sandbox.env();
      ProcessResult r = run_process(program, {flag}, options);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_THAT(r.out, MatchesRegex("quillctl 1\\.0\\.0-rc\\.2 \\([0-9a-f]{12}\\)\n"));
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(ParserOutcomes, HelpGoesToStandardOutput) {
  Sandbox sandbox;
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    ProcessResult r = sandbox.run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, StartsWith("Command-line client of the Quillmarsh management API\n\n"
                                  "Usage: quillctl [OPTIONS] <COMMAND>\n"));
    EXPECT_EQ(r.err, "");
  }
  ProcessResult sub = sandbox.run({"login", "--help"});
  EXPECT_EQ(sub.exit_code, 0);
  EXPECT_THAT(sub.out, HasSubstr("Usage: quillctl login [OPTIONS] --server <SERVER>"));
}

TEST(ParserOutcomes, ErrorsGoToTheErrorStream) {
  Sandbox sandbox;
  // The contexts file is never read for these.
  write_text_file(sandbox.config_path(), "broken = [\n");
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {{}, "Command-line client of the Quillmarsh management API\n"},  // help as an error
      {{"agent"}, "One agent instance\n"},
      {{"context"}, "List or switch contexts\n"},
      {{"--bogus"}, "error: unexpected argument '--bogus' found\n"},
      {{"login"}, "error: "},
      {{"-o", "yaml", "context", "list"}, "error: "},
      {{"context", "use"}, "error: "},
  };
  for (const auto& c : cases) {
    ProcessResult r = sandbox.run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.err_start;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith(c.err_start));
    EXPECT_THAT(r.err, HasSubstr("Usage: quillctl"));
  }
}

}  // namespace
}  // namespace qm::test
