#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/commands.h"
#include "qm-commands/cmds/core.h"

namespace qm {
namespace {

using args_test::expect_options;

class CoreArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(CoreArgsTest, CommandLinesConvert) {
  expect_options<LoginArgs>({
      // A name given empty is present and empty; a path keeps its bytes.
      {{"login", "--ca-cert", "ca\xff.pem", "--server", "https://a.example", "--name", ""},
       "login",
       {.server = "https://a.example", .name = "", .ca_cert = "ca\xff.pem"}},
      {{"login", "--server", ""}, "login", {.server = ""}},
  });
  expect_options<context_cmd::Use>({{{"context", "use", "prod"}, "context use", {.name = "prod"}}});
  expect_options<CommandsArgs>({
      {{"commands"}, "commands", {}},
      {{"commands", "--assistant"}, "commands", {.assistant = true}},
      {{"commands", "--json", "--assistant"}, "commands", {.json = true, .assistant = true}},
  });
  EXPECT_EQ(args_test::parsed_path({"-o", "json", "context", "list"}), "context list");
}

}  // namespace
}  // namespace qm
