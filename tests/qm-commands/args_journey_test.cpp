#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/journey_args.h"

namespace qm {
namespace {

using args_test::J;
using args_test::tag;
using args_test::text;

J describe(const ExploreCommand& c) {
  return std::visit(
      [](const auto& v) -> J {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, explore_cmd::Start>) {
          return tag("Start", {{"url", text(v.url)},
                               {"app", text(v.app)},
                               {"journey", text(v.journey)},
                               {"allow", text(v.allow)},
                               {"viewport", text(v.viewport)},
                               {"runner", text(v.runner)},
                               {"screenshot", text(v.screenshot)}});
        } else if constexpr (std::is_same_v<T, explore_cmd::Do>) {
          return tag("Do", {{"script", text(v.script)},
                            {"file", text(v.file)},
                            {"screenshot", text(v.screenshot)},
                            {"session", text(v.session)}});
        } else if constexpr (std::is_same_v<T, explore_cmd::Snapshot>) {
          return tag("Snapshot", {{"screenshot", text(v.screenshot)}, {"session", text(v.session)}});
        } else if constexpr (std::is_same_v<T, explore_cmd::Stop>) {
          return tag("Stop", {{"session", text(v.session)}});
        } else if constexpr (std::is_same_v<T, explore_cmd::List>) {
          return tag("List");
        } else if constexpr (std::is_same_v<T, explore_cmd::Runners>) {
          return tag("Runners");
        } else {
          static_assert(std::is_same_v<T, explore_cmd::Pair>);
          return tag("Pair");
        }
      },
      c);
}

J describe(const JourneyCommand& c) {
  return std::visit(
      [](const auto& v) -> J {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, journey_cmd::List>) {
          return tag("List", {{"status", text(v.status)}});
        } else if constexpr (std::is_same_v<T, journey_cmd::Show>) {
          return tag("Show", {{"name", v.name}});
        } else if constexpr (std::is_same_v<T, journey_cmd::Run>) {
          return tag("Run", {{"name", v.name}, {"runner", text(v.runner)}});
        } else if constexpr (std::is_same_v<T, journey_cmd::Runs>) {
          return tag("Runs", {{"name", v.name}, {"all", v.all}});
        } else if constexpr (std::is_same_v<T, journey_cmd::RunShow>) {
          return tag("RunShow", {{"run", v.run}, {"evidence", text(v.evidence)}});
        } else if constexpr (std::is_same_v<T, journey_cmd::Try>) {
          return tag("Try", {{"file", text(v.file)}, {"out", text(v.out)}, {"runner", text(v.runner)}});
        } else if constexpr (std::is_same_v<T, journey_cmd::Explore>) {
          return tag("Explore", describe(v.command));
        } else {
          static_assert(std::is_same_v<T, journey_cmd::ImportChrome>);
          return tag("ImportChrome", {{"name", v.name},
                                      {"file", text(v.file)},
                                      {"owner", text(v.owner)},
                                      {"selector", text(v.selector)},
                                      {"interval", text(v.interval)}});
        }
      },
      c);
}

std::string payload(const std::vector<std::string>& args) {
  auto outcome = args_test::parse(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return "refused: " + exit->text;
  // Each command's options rendered in the shape of the journey tree.
  auto show = [](const auto& v) -> std::string {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_constructible_v<ExploreCommand, T>) {
      return describe(JourneyCommand{journey_cmd::Explore{ExploreCommand{v}}}).dump();
    } else {
      return describe(JourneyCommand{v}).dump();
    }
  };
  return args_test::show_options<journey_cmd::List, journey_cmd::Show, journey_cmd::Run, journey_cmd::Runs,
                                 journey_cmd::RunShow, journey_cmd::Try, journey_cmd::ImportChrome, explore_cmd::Start,
                                 explore_cmd::Do, explore_cmd::Snapshot, explore_cmd::Stop, explore_cmd::List,
                                 explore_cmd::Runners, explore_cmd::Pair>(std::get<Cli>(outcome), show);
}

class JourneyArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(JourneyArgsTest, CommandLinesConvertToTheirPayload) {
  struct Case {
    std::vector<std::string> args;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{"journey", "list"}, R"j({"List":{"status":null}})j"},
      {{"journey", "list", "--status", "failing"}, R"j({"List":{"status":"failing"}})j"},
      {{"journey", "show", "checkout"}, R"j({"Show":{"name":"checkout"}})j"},
      {{"journey", "show", ""}, R"j({"Show":{"name":""}})j"},
      {{"journey", "show", "--", "-x"}, R"j({"Show":{"name":"-x"}})j"},
      {{"journey", "run", "n"}, R"j({"Run":{"name":"n","runner":null}})j"},
      {{"journey", "run", "n", "--runner", "host-1"}, R"j({"Run":{"name":"n","runner":"host-1"}})j"},
      {{"journey", "runs", "n"}, R"j({"Runs":{"name":"n","all":false}})j"},
      {{"journey", "runs", "n", "--all"}, R"j({"Runs":{"name":"n","all":true}})j"},
      {{"journey", "runs", "--all", "n"}, R"j({"Runs":{"name":"n","all":true}})j"},
      {{"journey", "run-show", "r1"}, R"j({"RunShow":{"run":"r1","evidence":null}})j"},
      {{"journey", "run-show", "r1", "--evidence", "ev"}, R"j({"RunShow":{"run":"r1","evidence":"ev"}})j"},
      {{"journey", "try", "j.toml"}, R"j({"Try":{"file":"j.toml","out":null,"runner":null}})j"},
      {{"journey", "try", "j.toml", "--out", "out", "--runner", "box"},
       R"j({"Try":{"file":"j.toml","out":"out","runner":"box"}})j"},
      {{"journey", "import-chrome", "checkout", "rec.json"},
       R"j({"ImportChrome":{"name":"checkout","file":"rec.json","owner":null,"selector":null,"interval":null}})j"},
      {{"journey", "import-chrome", "checkout", "rec.json", "--owner", "web", "--selector", "role=runner,!old",
        "--interval", "5m"},
       R"j({"ImportChrome":{"name":"checkout","file":"rec.json","owner":"web","selector":"role=runner,!old","interval":"5m"}})j"},
      {{"journey", "explore", "start"},
       R"j({"Explore":{"Start":{"url":null,"app":null,"journey":null,"allow":[],"viewport":null,"runner":null,"screenshot":null}}})j"},
      {{"journey", "explore", "start", "https://shop.example.com", "--allow", "*.example.com", "--allow",
        "cdn.example.net", "--allow", "a,b", "--viewport", "800x600", "--runner", "r", "--screenshot", "s.png"},
       R"j({"Explore":{"Start":{"url":"https://shop.example.com","app":null,"journey":null,"allow":["*.example.com","cdn.example.net","a,b"],"viewport":"800x600","runner":"r","screenshot":"s.png"}}})j"},
      {{"journey", "explore", "start", "--app", "Calculator", "--journey", "j.toml"},
       R"j({"Explore":{"Start":{"url":null,"app":"Calculator","journey":"j.toml","allow":[],"viewport":null,"runner":null,"screenshot":null}}})j"},
      {{"journey", "explore", "do", "app.click({ role: \"button\" })"},
       R"j({"Explore":{"Do":{"script":"app.click({ role: \"button\" })","file":null,"screenshot":null,"session":null}}})j"},
      {{"journey", "explore", "do", "--session", "s1", "--screenshot", "after.png"},
       R"j({"Explore":{"Do":{"script":null,"file":null,"screenshot":"after.png","session":"s1"}}})j"},
      {{"journey", "explore", "do", "x()", "--file", "frag.js"},
       R"j({"Explore":{"Do":{"script":"x()","file":"frag.js","screenshot":null,"session":null}}})j"},
      {{"journey", "explore", "snapshot", "--screenshot", "s.png"},
       R"j({"Explore":{"Snapshot":{"screenshot":"s.png","session":null}}})j"},
      {{"journey", "explore", "stop", "--session", ""}, R"j({"Explore":{"Stop":{"session":""}}})j"},
      {{"journey", "explore", "stop"}, R"j({"Explore":{"Stop":{"session":null}}})j"},
      {{"journey", "explore", "list"}, R"j({"Explore":{"List":{}}})j"},
      {{"journey", "explore", "runners"}, R"j({"Explore":{"Runners":{}}})j"},
      {{"journey", "explore", "pair", "-o", "json"}, R"j({"Explore":{"Pair":{}}})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload(c.args), c.json) << args_test::joined(c.args);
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

TEST_F(JourneyArgsTest, AboutTextsAndOrder) {
  const std::vector<std::string> expected = {
      "quillctl journey: Journeys",
      "quillctl journey list: Journeys with runners and latest results",
      "quillctl journey show: A journey",
      "quillctl journey run: Run a journey now on its runners, or one",
      "quillctl journey runs: Failed runs of a journey",
      "quillctl journey run-show: A run; --evidence downloads screenshot and snapshot",
      "quillctl journey try: Run a Journey file once on an exploration runner",
      "quillctl journey explore: Explore a target on an exploration runner",
      "quillctl journey explore start: Open a session at URL, or at a Journey file's startUrl",
      "quillctl journey explore do: Run a script fragment against the session's page",
      "quillctl journey explore snapshot: The page without acting",
      "quillctl journey explore stop: End the session",
      "quillctl journey explore list: Your open sessions",
      "quillctl journey explore runners: Exploration runners you may use",
      "quillctl journey explore pair: A pairing code and the command that lends this computer as your "
      "exploration "
      "runner",
      "quillctl journey import-chrome: Convert a Chrome Recorder export into a Journey file",
  };
  EXPECT_EQ(args_test::abouts_below("journey"), expected);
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
