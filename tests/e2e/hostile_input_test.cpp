// The client under hostile input, through the binary: endless and oversized
// inputs, devices and FIFOs among the files a command reads end with their
// error and exit 1, odd text in the contexts file is a reading error, and a
// password in a server URL is never stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"
#include "support/fake_service.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(HostileInput, EndlessAndOversizedInputsEndWithTheirError) {
  Sandbox sandbox;
  FakeService service;
  service.route_json("GET", "/api/v1/me", 200, R"({"display_name":"Ann"})");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::map<std::string, std::string> env;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a device as the contexts file",
       {"context", "list"},
       "",
       {{"QUILLCTL_CONFIG", "/dev/zero"}},
       "error: reading /dev/zero: not a regular file\n"},
      {"a device as the CA file",
       {"login", "--server", service.url(), "--ca-cert", "/dev/zero"},
       "qmt_x\n",
       {},
       "error: reading the CA certificate /dev/zero: larger than the limit of 4 MiB\n"},
      // What `yes qmt_x |` pipes in, cut to a size a test can hand over.
      {"endless token input",
       {"login", "--server", service.url()},
       [] {
         std::string lines;
         while (lines.size() < 1024 * 1024) lines += "qmt_x\n";
         return lines;
       }(),
       {},
       "error: standard input is larger than the limit of 64 KiB for a token\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = sandbox.run(c.args, c.input, c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(sandbox.config_path()));
}

// Every file a command reads is read only when it is a regular file, up to
// the limit of its kind: a device, a FIFO or an oversized file is refused
// with its name, before anything else happens.
TEST(HostileInput, FilesAreReadWithinTheLimitOfTheirKind) {
  Sandbox sandbox;
  const std::string fifo = sandbox.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_text_file(sandbox.file("p.toml"), "data_format = \"json\"\n");
  write_text_file(sandbox.file("a.json"), "{}\n");
  write_text_file(sandbox.file("big.vrl"), std::string(1024 * 1024 + 1, '#'));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"mib", "/dev/zero"}, "error: /dev/zero: not a regular file\n"},
      {{"mib", fifo}, "error: " + fifo + ": not a regular file\n"},
      {{"journey", "import-chrome", "x", "/dev/zero"}, "error: /dev/zero: not a regular file\n"},
      {{"journey", "import-chrome", "x", fifo}, "error: " + fifo + ": not a regular file\n"},
      {{"telegraf-parse", "--parser", "json", "--config", "/dev/zero", "a.json"},
       "error: /dev/zero: not a regular file\n"},
      {{"telegraf-parse", "--parser", "json", "--config", "p.toml", "a.json", fifo},
       "error: " + fifo + ": not a regular file\n"},
      {{"vector-vrl", "--program", "/dev/zero", "a.json"}, "error: /dev/zero: not a regular file\n"},
      {{"vector-vrl", "--program", "big.vrl", "a.json"},
       "error: " + sandbox.file("big.vrl") + ": larger than the limit of 1 MiB for a VRL program\n"},
      {{"vector-vrl", "--program", "p.toml", "/dev/zero"}, "error: /dev/zero: not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    ProcessResult r = sandbox.run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(HostileInput, AFifoAmongTheSpecFilesEndsTheScan) {
  Sandbox sandbox;
  std::filesystem::create_directories(sandbox.file(".quillmarsh/base"));
  write_text_file(sandbox.file(".quillmarsh/base.json"), "{\"revision\": 1, \"change_set\": null}\n");
  const std::string fifo = sandbox.file("layers/x.toml");
  std::filesystem::create_directories(sandbox.file("layers"));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProcessResult r = sandbox.run({"status"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: reading " + fifo + ": not a regular file\n");
}

TEST(HostileInput, AStrayCharacterInTheContextsFileIsAReadingError) {
  // After a string, and after a bare value, where the quotes open no string.
  for (const std::string text : {"current = \"a\"\xc3\xa9\n", "current = 1'\xc3\xa9'\n"}) {
    SCOPED_TRACE(text);
    Sandbox sandbox;
    write_text_file(sandbox.config_path(), text);
    ProcessResult r = sandbox.run({"context", "list"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, StartsWith("error: reading " + sandbox.config_path() + ": TOML parse error at line 1: "));
    EXPECT_THAT(r.err, HasSubstr("U+00E9"));
  }
}

TEST(HostileInput, APasswordInTheServerUrlIsNeitherStoredNorShown) {
  Sandbox sandbox;
  ProcessResult r = sandbox.run({"login", "--server", "http://user:hunter2@127.0.0.1:1"}, "qmt_x\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "error: --server must not carry a user name or password (user:password@)\n");
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("hunter2")));
  EXPECT_FALSE(std::filesystem::exists(sandbox.config_path()));
}

}  // namespace
}  // namespace qm::test
