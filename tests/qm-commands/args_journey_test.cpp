#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/explore.h"
#include "qm-commands/cmds/journey.h"
#include "qm-commands/cmds/journey_import.h"

namespace qm {
namespace {

using args_test::expect_options;

class JourneyArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(JourneyArgsTest, JourneyCommandLinesConvert) {
  expect_options<journey_cmd::List>({
      {{"journey", "list"}, "journey list", {}},
      {{"journey", "list", "--status", "failing"}, "journey list", {"failing"}},
  });
  expect_options<journey_cmd::Show>({
      {{"journey", "show", "checkout"}, "journey show", {"checkout"}},
      {{"journey", "show", ""}, "journey show", {""}},
      {{"journey", "show", "--", "-x"}, "journey show", {"-x"}},
  });
  expect_options<journey_cmd::Run>({
      {{"journey", "run", "n"}, "journey run", {"n"}},
      {{"journey", "run", "n", "--runner", "host-1"}, "journey run", {"n", "host-1"}},
  });
  expect_options<journey_cmd::Runs>({
      {{"journey", "runs", "n"}, "journey runs", {"n", false}},
      {{"journey", "runs", "n", "--all"}, "journey runs", {"n", true}},
      {{"journey", "runs", "--all", "n"}, "journey runs", {"n", true}},
  });
  expect_options<journey_cmd::RunShow>({
      {{"journey", "run-show", "r1"}, "journey run-show", {"r1"}},
      {{"journey", "run-show", "r1", "--evidence", "ev"}, "journey run-show", {"r1", "ev"}},
  });
  expect_options<journey_cmd::Try>({
      {{"journey", "try", "j.toml"}, "journey try", {"j.toml"}},
      {{"journey", "try", "j.toml", "--out", "out", "--runner", "box"}, "journey try", {"j.toml", "out", "box"}},
  });
  expect_options<journey_cmd::ImportChrome>({
      {{"journey", "import-chrome", "checkout", "rec.json"}, "journey import-chrome", {"checkout", "rec.json"}},
      {{"journey", "import-chrome", "checkout", "rec.json", "--owner", "web", "--selector", "role=runner,!old",
        "--interval", "5m"},
       "journey import-chrome",
       {"checkout", "rec.json", "web", "role=runner,!old", "5m"}},
  });
}

TEST_F(JourneyArgsTest, ExploreCommandLinesConvert) {
  expect_options<explore_cmd::Start>({
      {{"journey", "explore", "start"}, "journey explore start", {}},
      {{"journey", "explore", "start", "https://shop.example.com", "--allow", "*.example.com", "--allow",
        "cdn.example.net", "--allow", "a,b", "--viewport", "800x600", "--runner", "r", "--screenshot", "s.png"},
       "journey explore start",
       {.url = "https://shop.example.com",
        .allow = {"*.example.com", "cdn.example.net", "a,b"},
        .viewport = "800x600",
        .runner = "r",
        .screenshot = "s.png"}},
      {{"journey", "explore", "start", "--app", "Calculator", "--journey", "j.toml"},
       "journey explore start",
       {.app = "Calculator", .journey = "j.toml"}},
  });
  expect_options<explore_cmd::Do>({
      {{"journey", "explore", "do", "app.click({ role: \"button\" })"},
       "journey explore do",
       {.script = "app.click({ role: \"button\" })"}},
      {{"journey", "explore", "do", "--session", "s1", "--screenshot", "after.png"},
       "journey explore do",
       {.screenshot = "after.png", .session = "s1"}},
      {{"journey", "explore", "do", "x()", "--file", "frag.js"},
       "journey explore do",
       {.script = "x()", .file = "frag.js"}},
  });
  expect_options<explore_cmd::Snapshot>({
      {{"journey", "explore", "snapshot", "--screenshot", "s.png"},
       "journey explore snapshot",
       {.screenshot = "s.png"}},
  });
  expect_options<explore_cmd::Stop>({
      {{"journey", "explore", "stop", "--session", ""}, "journey explore stop", {""}},
      {{"journey", "explore", "stop"}, "journey explore stop", {}},
  });
  // list, runners and pair take no options of their own.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bare = {
      {{"journey", "explore", "list"}, "journey explore list"},
      {{"journey", "explore", "runners"}, "journey explore runners"},
      {{"journey", "explore", "pair", "-o", "json"}, "journey explore pair"},
  };
  for (const auto& [args, path] : bare) {
    auto outcome = args_test::parse(args);
    ASSERT_TRUE(std::holds_alternative<Cli>(outcome)) << path;
    EXPECT_EQ(std::get<Cli>(outcome).row->path, path);
    EXPECT_FALSE(std::get<Cli>(outcome).options.has_value()) << path;
  }
}

TEST_F(JourneyArgsTest, ParserRefusals) {
  const std::vector<args_test::Refusal> cases = {
      {{"journey", "try", ""}, "error: invalid value '' for '<FILE>'"},
      {{"journey", "run-show", "r", "--evidence", ""}, "error: invalid value '' for '--evidence <EVIDENCE>'"},
      {{"journey", "runs", "n", "--all", "--all"}, "error: the argument '--all' cannot be used multiple times"},
      {{"journey", "runs", "n", "--all=yes"}, "error: unexpected value 'yes' for '--all' found"},
      {{"journey", "run"}, "error: the following required arguments were not provided:\n  <NAME>"},
      {{"journey", "run", "n", "--runner", "a", "--runner", "b"},
       "error: the argument '--runner <RUNNER>' cannot be used multiple times"},
      {{"journey", "show", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"journey", "show", "-x"}, "error: unexpected argument '-x' found"},
      {{"journey", "list", "x"}, "error: unexpected argument 'x' found"},
      {{"journey", "import-chrome", "n"}, "error: the following required arguments were not provided:\n  <FILE>"},
      {{"journey", "try", "f", "--status", "x"}, "error: unexpected argument '--status' found"},
      {{"journey", "lists"}, "error: unrecognized subcommand 'lists'"},
      {{"journey", "explore", "start", "https://x.example", "--app", "a"},
       "error: the argument '--app <APP>' cannot be used with '<URL>'"},
      {{"journey", "explore", "start", "--app", "a", "https://x.example"},
       "error: the argument '--app <APP>' cannot be used with '<URL>'"},
      {{"journey", "explore", "start", "--app", "a", "--app", "b"},
       "error: the argument '--app <APP>' cannot be used multiple times"},
      {{"journey", "explore", "start", "a", "b"}, "error: unexpected argument 'b' found"},
      {{"journey", "explore", "start", "--screenshot", ""}, "error: invalid value '' for '--screenshot <FILE>'"},
      {{"journey", "explore", "start", "--allow"},
       "error: a value is required for '--allow <HOST>' but none was supplied"},
      {{"journey", "explore", "do", "--file", ""}, "error: invalid value '' for '--file <FILE>'"},
      {{"journey", "explore", "list", "--session", "s"}, "error: unexpected argument '--session' found"},
      {{"journey", "explore", "runners", "x"}, "error: unexpected argument 'x' found"},
      {{"journey", "explore", "bogus"}, "error: unrecognized subcommand 'bogus'"},
      {{"journey", "explore", "-o", "json"}, "error: 'quillctl journey explore' requires a subcommand"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(JourneyArgsTest, GroupsGivenAlonePrintTheirHelpAsAnError) {
  args_test::expect_help_on_empty({"journey"}, "Journeys");
  args_test::expect_help_on_empty({"journey", "explore"}, "Explore a target on an exploration runner");
}

TEST_F(JourneyArgsTest, DeclaredArguments) {
  const std::string runner_by_server =
      R"j({"id":"runner","long":"runner","value":"RUNNER","kind":"text","help":"Exploration runner: host name or agent id (default: picked by the server)"})j";
  const std::string session = R"j({"id":"session","long":"session","value":"SESSION","kind":"text"})j";
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"journey list", {R"j({"id":"status","long":"status","value":"STATUS","kind":"text"})j"}},
      {"journey show", {R"j({"id":"name","value":"NAME","kind":"text","required":true})j"}},
      {"journey run",
       {R"j({"id":"name","value":"NAME","kind":"text","required":true})j",
        R"j({"id":"runner","long":"runner","value":"RUNNER","kind":"text","help":"One runner: host name or agent id (default: all runners of the journey)"})j"}},
      {"journey runs",
       {R"j({"id":"name","value":"NAME","kind":"text","required":true})j",
        R"j({"id":"all","long":"all","kind":"flag","help":"Also passed runs"})j"}},
      {"journey run-show",
       {R"j({"id":"run","value":"RUN","kind":"text","required":true})j",
        R"j({"id":"evidence","long":"evidence","value":"EVIDENCE","kind":"path"})j"}},
      {"journey try",
       {R"j({"id":"file","value":"FILE","kind":"path","required":true})j",
        R"j({"id":"out","long":"out","value":"OUT","kind":"path","help":"Write result.json, a snapshot per step and the last screenshot here"})j",
        runner_by_server}},
      {"journey explore", {}},
      {"journey import-chrome",
       {R"j({"id":"name","value":"NAME","kind":"text","required":true})j",
        R"j({"id":"file","value":"FILE","kind":"path","required":true})j",
        R"j({"id":"owner","long":"owner","value":"OWNER","kind":"text","help":"Owner team (default: a placeholder to fill in)"})j",
        R"j({"id":"selector","long":"selector","value":"SELECTOR","kind":"text","help":"Runner selector in the short form"})j",
        R"j({"id":"interval","long":"interval","value":"INTERVAL","kind":"text"})j"}},
      {"journey explore start",
       {R"j({"id":"url","value":"URL","kind":"text"})j",
        R"j({"id":"app","long":"app","value":"APP","kind":"text","help":"Start this app on a runner that explores desktop apps (instead of a URL)"})j",
        R"j({"id":"journey","long":"journey","value":"JOURNEY","kind":"path","help":"Take startUrl, allowHosts and viewport (or the app) from this Journey file"})j",
        R"j({"id":"allow","long":"allow","value":"HOST","kind":"text","multiple":true,"help":"Allowed host besides the start URL's (repeatable; *.example.com for subdomains)"})j",
        R"j({"id":"viewport","long":"viewport","value":"VIEWPORT","kind":"text","help":"Viewport WIDTHxHEIGHT (default 1280x800)"})j",
        runner_by_server,
        R"j({"id":"screenshot","long":"screenshot","value":"FILE","kind":"path","help":"Save a screenshot of the page (PNG)"})j"}},
      {"journey explore do",
       {R"j({"id":"script","value":"SCRIPT","kind":"text","help":"Journey API calls, e.g. 'app.click({ role: \"button\", name: \"Next\" })'"})j",
        R"j({"id":"file","long":"file","value":"FILE","kind":"path","help":"Read the fragment from this file instead"})j",
        R"j({"id":"screenshot","long":"screenshot","value":"FILE","kind":"path","help":"Save a screenshot of the page after the fragment (PNG)"})j",
        session}},
      {"journey explore snapshot",
       {R"j({"id":"screenshot","long":"screenshot","value":"FILE","kind":"path"})j", session}},
      {"journey explore stop", {session}},
      {"journey explore list", {}},
      {"journey explore runners", {}},
      {"journey explore pair", {}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;
  // The only conflict of the family.
  EXPECT_EQ(args_test::find_command("journey explore start")->find_arg("app")->conflicts(),
            std::vector<std::string>{"url"});
}

TEST_F(JourneyArgsTest, EachStructureDeclaresItsGroup) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"journey list", {"List[status]"}},
      {"journey show", {"Show[name]"}},
      {"journey run", {"Run[name,runner]"}},
      {"journey runs", {"Runs[name,all]"}},
      {"journey run-show", {"RunShow[run,evidence]"}},
      {"journey try", {"Try[file,out,runner]"}},
      {"journey explore", {}},
      {"journey import-chrome", {"ImportChrome[name,file,owner,selector,interval]"}},
      {"journey explore start", {"Start[url,app,journey,allow,viewport,runner,screenshot]"}},
      {"journey explore do", {"Do[script,file,screenshot,session]"}},
      {"journey explore snapshot", {"Snapshot[screenshot,session]"}},
      {"journey explore stop", {"Stop[session]"}},
      {"journey explore list", {}},
      {"journey explore runners", {}},
      {"journey explore pair", {}},
  };
  for (const auto& [path, groups] : commands) EXPECT_EQ(args_test::declared_groups(path), groups) << path;
}

}  // namespace
}  // namespace qm
