// `quillctl commands` through the binary: the registry documents are the
// hand-written golden files, byte for byte, whatever the global options say.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/e2e_support.h"

namespace qm::test {
namespace {

const std::string kGoldenDir = std::string(QM_TEST_DATA) + "/registry/";

TEST(Commands, JsonDocumentsAreTheGoldenFiles) {
  Sandbox sandbox;
  struct Case {
    std::vector<std::string> args;
    std::string golden;
  };
  const Case cases[] = {
      {{"commands", "--json"}, "registry.json"},
      {{"-o", "json", "commands", "--json"}, "registry.json"},
      {{"commands", "--json", "--assistant"}, "registry-assistant.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    ProcessResult r = sandbox.run(c.args, "", {{"QUILLCTL_CONTEXT", ""}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string golden = read_file_text(kGoldenDir + c.golden);
    ASSERT_FALSE(golden.empty());
    EXPECT_TRUE(r.out == golden) << "the printed registry differs from " << c.golden;
  }
}

// The commands a golden registry document lists: one "effect" key each.
long commands_in(const std::string& golden_file) {
  const std::string text = read_file_text(kGoldenDir + golden_file);
  long count = 0;
  for (size_t at = text.find("\"effect\":"); at != std::string::npos; at = text.find("\"effect\":", at + 1)) ++count;
  return count;
}

TEST(Commands, TableStaysATableUnderJsonOutput) {
  Sandbox sandbox;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"commands"}, std::vector<std::string>{"-o", "json", "commands"}}) {
    ProcessResult r = sandbox.run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GT(r.out.size(), 0u);
    // The widest path is "journey explore snapshot" (24 characters).
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "COMMAND                   EFFECT        PURPOSE");
    EXPECT_NE(r.out.find("\njourney explore snapshot  remote-run    "), std::string::npos);
    EXPECT_NE(r.out.find("\npin create "), std::string::npos);
    // The header and a line per command.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), commands_in("registry.json") + 1);
  }
  ProcessResult assistant = sandbox.run({"commands", "--assistant"});
  EXPECT_EQ(std::count(assistant.out.begin(), assistant.out.end(), '\n'), commands_in("registry-assistant.json") + 1);
}

}  // namespace
}  // namespace qm::test
