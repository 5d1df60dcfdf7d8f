#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "args_test_support.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/preview_args.h"

namespace qm {
namespace {

using args_test::J;
using args_test::tag;
using args_test::text;

J optional_kind(const std::optional<AgentKind>& k) { return k ? text(*k) : J(nullptr); }

J describe(const ValidateArgs& a) { return {{"paths", text(a.paths)}}; }
J describe(const RenderArgs& a) {
  return {{"host", a.host}, {"kind", optional_kind(a.kind)}, {"version", text(a.version)}, {"base", a.base}};
}
J describe(const ExplainArgs& a) {
  return {{"host", a.host}, {"key", a.key}, {"kind", optional_kind(a.kind)}, {"base", a.base}};
}
J describe(const ImpactArgs& a) { return {{"by", text(a.by)}}; }

// The preview command with its arguments, as {"render":{...}}.
std::string payload(const std::vector<std::string>& args) {
  auto outcome = args_test::parse(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) return "refused: " + exit->text;
  const Cli& cli = std::get<Cli>(outcome);
  return args_test::show_options<ValidateArgs, RenderArgs, ExplainArgs, ImpactArgs>(
      cli, [&](const auto& v) { return tag(std::string(cli.row->path), describe(v)).dump(); });
}

class PreviewArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUILLCTL_CONTEXT"); }
};

TEST_F(PreviewArgsTest, CommandLinesConvert) {
  struct Case {
    std::vector<std::string> args;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{"validate"}, R"j({"validate":{"paths":[]}})j"},
      // Not checked here: existence, place in a working copy, duplicates.
      {{"validate", "a.toml", "layers/web", "a.toml"}, R"j({"validate":{"paths":["a.toml","layers/web","a.toml"]}})j"},
      {{"validate", "--", "-odd.toml"}, R"j({"validate":{"paths":["-odd.toml"]}})j"},
      {{"render", "web-1"}, R"j({"render":{"host":"web-1","kind":null,"version":null,"base":false}})j"},
      {{"render", "web-1", "--kind", "vector", "--version", "0.40.0", "--base"},
       R"j({"render":{"host":"web-1","kind":"vector","version":"0.40.0","base":true}})j"},
      // --version here is the agent version, not the program's version flag.
      {{"render", "web-1", "--version", "1.2.3"},
       R"j({"render":{"host":"web-1","kind":null,"version":"1.2.3","base":false}})j"},
      {{"render", "--base", "--kind", "quillmarsh-agent", "db-2"},
       R"j({"render":{"host":"db-2","kind":"quillmarsh-agent","version":null,"base":true}})j"},
      {{"render", "web-1", "--kind=elastic-agent"},
       R"j({"render":{"host":"web-1","kind":"elastic-agent","version":null,"base":false}})j"},
      {{"explain", "web-1", "inputs.cpu.options.percpu", "--base"},
       R"j({"explain":{"host":"web-1","key":"inputs.cpu.options.percpu","kind":null,"base":true}})j"},
      {{"explain", "web-1", "inputs.cpu", "--kind", "telegraf"},
       R"j({"explain":{"host":"web-1","key":"inputs.cpu","kind":"telegraf","base":false}})j"},
      {{"impact"}, R"j({"impact":{"by":[]}})j"},
      {{"impact", "--by", "owner,stage", "--by", "version"}, R"j({"impact":{"by":["owner","stage","version"]}})j"},
      {{"impact", "--by=owner"}, R"j({"impact":{"by":["owner"]}})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload(c.args), c.json) << args_test::joined(c.args);
}

TEST_F(PreviewArgsTest, ParserRefusals) {
  const std::string kinds = "[possible values: telegraf, elastic-agent, quillmarsh-agent, vector]";
  const std::vector<args_test::Refusal> cases = {
      {{"render"}, "error: the following required arguments were not provided:\n  <HOST>"},
      {{"render", "--kind", "vector"}, "error: the following required arguments were not provided:\n  <HOST>"},
      {{"render", "web-1", "--kind", "VECTOR"}, "error: invalid value 'VECTOR' for '--kind <KIND>'", kinds},
      {{"render", "web-1", "--kind", "helper"}, "error: invalid value 'helper' for '--kind <KIND>'", kinds},
      {{"render", "web-1", "--base", "--base"}, "error: the argument '--base' cannot be used multiple times"},
      {{"render", "web-1", "--kind", "vector", "--kind", "telegraf"},
       "error: the argument '--kind <KIND>' cannot be used multiple times"},
      {{"render", "web-1", "--version"}, "error: a value is required for '--version <VERSION>' but none was supplied"},
      {{"render", "web-1", "web-2"}, "error: unexpected argument 'web-2' found"},
      {{"render", "web-1", "-V"}, "error: unexpected argument '-V' found"},
      {{"explain", "web-1"}, "error: the following required arguments were not provided:\n  <KEY>"},
      {{"explain"}, "error: the following required arguments were not provided:\n  <HOST>\n  <KEY>"},
      {{"explain", "web-1", "k", "--version", "1"}, "error: unexpected argument '--version' found"},
      {{"impact", "owner"}, "error: unexpected argument 'owner' found"},
      {{"impact", "--by"}, "error: a value is required for '--by <BY>' but none was supplied"},
      {{"validate", "--base"}, "error: unexpected argument '--base' found"},
  };
  for (const auto& c : cases) args_test::expect_refused(c);
}

TEST_F(PreviewArgsTest, AboutTexts) {
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"validate", "L0\u2013L2 diagnostics of the base plus the overlay"},
      {"render", "Render the config of a host's agent"},
      {"explain", "Provenance of an instance or option"},
      {"impact", "The impact set and the approval requirements that would apply"},
  };
  for (const auto& [name, about] : commands) {
    EXPECT_EQ(args_test::abouts_below(name), std::vector<std::string>{"quillctl " + name + ": " + about});
  }
  // The four follow rebase and precede changeset.
  const auto& subs = args_test::finished_root().subcommands();
  std::vector<std::string> names;
  for (const auto& s : subs) names.push_back(s->name());
  auto at = std::find(names.begin(), names.end(), "rebase");
  ASSERT_LE(at + 6, names.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 6),
            (std::vector<std::string>{"rebase", "validate", "render", "explain", "impact", "changeset"}));
}

TEST_F(PreviewArgsTest, DeclaredArgumentsAndGroups) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"validate",
       {R"j({"id":"paths","value":"PATHS","kind":"text","multiple":true,"help":"Only report diagnostics of these files"})j"}},
      {"render",
       {R"j({"id":"host","value":"HOST","kind":"text","required":true})j",
        R"j({"id":"kind","long":"kind","value":"KIND","kind":"enum","help":"Agent kind (default: the host's only agent)"})j",
        R"j({"id":"version","long":"version","value":"VERSION","kind":"text","help":"Render for a hypothetical agent of this version"})j",
        R"j({"id":"base","long":"base","kind":"flag","help":"Preview the base alone, without the overlay"})j"}},
      {"explain",
       {R"j({"id":"host","value":"HOST","kind":"text","required":true})j",
        R"j({"id":"key","value":"KEY","kind":"text","required":true,"help":"Instance key, optionally with an option path: inputs.cpu.options.percpu"})j",
        R"j({"id":"kind","long":"kind","value":"KIND","kind":"enum"})j",
        R"j({"id":"base","long":"base","kind":"flag","help":"Explain the base alone, without the overlay"})j"}},
      {"impact",
       {R"j({"id":"by","long":"by","value":"BY","kind":"text","multiple":true,"help":"Group by these keys, e.g. owner,stage,version"})j"}},
  };
  for (const auto& [path, args] : commands) EXPECT_EQ(args_test::declared_args(path), args) << path;

  EXPECT_EQ(args_test::declared_groups("validate"), std::vector<std::string>{"ValidateArgs[paths]"});
  EXPECT_EQ(args_test::declared_groups("render"), std::vector<std::string>{"RenderArgs[host,kind,version,base]"});
  EXPECT_EQ(args_test::declared_groups("explain"), std::vector<std::string>{"ExplainArgs[host,key,kind,base]"});
  EXPECT_EQ(args_test::declared_groups("impact"), std::vector<std::string>{"ImpactArgs[by]"});

  const Arg* by = args_test::find_command("impact")->find_arg("by");
  ASSERT_NE(by, nullptr);
  EXPECT_EQ(by->delimiter(), std::optional<char>(','));
  EXPECT_EQ(by->max_values_per_occurrence(), 1u);
  // The program's version flag belongs to the root alone.
  const Arg* version = args_test::find_command("render")->find_arg("version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->action(), ArgAction::Set);
}

}  // namespace
}  // namespace qm
