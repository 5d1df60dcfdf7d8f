// The entry routine through the binary: what stops a command before it runs,
// a command without its body, and failed writes of a command's results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "e2e/workcopy_fixture.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

using ::testing::StartsWith;

TEST(Entry, StopsBeforeTheCommandRuns) {
  Sandbox sandbox;
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a CA file that cannot be read",
       {"status"},
       {{"QUILLCTL_CA_CERT", "missing.pem"}},
       "error: reading the CA certificate missing.pem: No such file or directory (os error 2)\n"},
      {"an unknown --context", {"--context", "nosuch", "status"}, {}, "error: no context nosuch\n"},
      {"an unknown QUILLCTL_CONTEXT", {"status"}, {{"QUILLCTL_CONTEXT", "nosuch"}}, "error: no context nosuch\n"},
      {"the option wins over the variable",
       {"--context", "b", "status"},
       {{"QUILLCTL_CONTEXT", "a"}},
       "error: no context b\n"},
  };
  write_text_file(sandbox.config_path(),
                  "current = \"a\"\n\n[contexts.a]\nserver = \"http://127.0.0.1:1\"\ntoken = \"qmt_a\"\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = sandbox.run(c.args, "", c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  write_text_file(sandbox.config_path(), "[contexts.a]\nserver = 5\n");
  ProcessResult broken = sandbox.run({"commands"});
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_THAT(broken.err, StartsWith("error: reading " + sandbox.config_path() + ": "));
}

// A CA file with a damaged certificate stops local commands as well, before
// the working copy is looked at; one that is sound lets them run.
TEST_F(WorkingCopyE2e, ADamagedCaFileStopsLocalCommands) {
  pull_r12();
  const std::string damaged = sandbox.file("damaged.pem");
  write_text_file(damaged, "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n");
  const std::string sound = sandbox.file("sound.pem");
  write_text_file(sound, TestCa().cert_pem());
  for (const auto& args : std::vector<std::vector<std::string>>{{"commands"}, {"commands", "--json"}, {"status"}}) {
    SCOPED_TRACE(args.back());
    ProcessOptions options;
    options.cwd = ws.string();
    options.env = sandbox.env(
        {{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}, {"QUILLCTL_CA_CERT", damaged}});
    ProcessResult r = run_process(QUILLCTL_BIN, args, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + damaged +
                         " holds no PEM certificate: certificate block 1: invalid base64: length 15 is not a "
                         "multiple of 4\n");

    options.env = sandbox.env({{"QUILLCTL_CA_CERT", sound}});
    r = run_process(QUILLCTL_BIN, args, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST(Entry, HostLabelChecksItsLabelsBeforeAnything) {
  Sandbox sandbox;
  ProcessResult label = sandbox.run({"host", "label", "web1", "env=prod", "tier"});
  EXPECT_EQ(label.exit_code, 2);
  EXPECT_EQ(label.out, "");
  EXPECT_EQ(label.err, "error: expected KEY=VALUE or KEY-, got tier\n");
}

TEST(Entry, CommandsRunsWithoutAnyContext) {
  Sandbox sandbox;
  ProcessResult r = sandbox.run({"commands"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, StartsWith("COMMAND "));
  EXPECT_EQ(r.err, "");
}

TEST(Entry, AFailedWriteOfResultsIsAnError) {
  Sandbox sandbox;
  ProcessResult full = sandbox.run({"commands"}, "", {}, "/dev/full");
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.err, "error: No space left on device (os error 28)\n");

  ProcessResult json = sandbox.run({"commands", "--json"}, "", {}, "/dev/full");
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.err, "error: No space left on device (os error 28)\n");

  // A closed standard output, also after the contexts file was opened.
  write_text_file(sandbox.config_path(),
                  "current = \"a\"\n\n[contexts.a]\nserver = \"http://127.0.0.1:1\"\ntoken = \"qmt_a\"\n");
  const std::string before = read_file_text(sandbox.config_path());
  for (std::vector<std::string> args : {std::vector<std::string>{"commands"}, {"context", "list"}}) {
    ProcessOptions options;
    options.env = sandbox.env();
    options.cwd = sandbox.dir();
    options.close_stdout = true;
    ProcessResult closed = run_process(QUILLCTL_BIN, args, options);
    EXPECT_EQ(closed.signal, 0);
    EXPECT_EQ(closed.exit_code, 1);
    EXPECT_EQ(closed.err, "error: Bad file descriptor (os error 9)\n");
  }
  EXPECT_EQ(read_file_text(sandbox.config_path()), before);
}

}  // namespace
}  // namespace qm::test
