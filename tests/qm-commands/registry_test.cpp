#include "qm-commands/registry.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qm-commands/cli.h"
#include "qm-commands/cmds/commands.h"
#include "qm-commands/output.h"
#include "support/failing_writer.h"

namespace qm {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The golden documents (scripts/refresh-registry-golden rewrites them).
std::string golden_text(bool assistant) {
  return read_file(std::string(QM_TEST_DATA) +
                   (assistant ? "/registry/registry-assistant.json" : "/registry/registry.json"));
}

Json golden(bool assistant) { return Json::parse(golden_text(assistant)); }

Json built(bool assistant) {
  Result<Json> document = build_registry(assistant);
  EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error().display());
  return document.ok() ? document.value() : Json();
}

std::vector<RegistryCommand> entries() {
  auto result = registry_entries();
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().display());
  return result.ok() ? std::move(result).value() : std::vector<RegistryCommand>{};
}

const RegistryCommand* find_entry(const std::vector<RegistryCommand>& all, std::string_view name) {
  auto it = std::find_if(all.begin(), all.end(), [&](const RegistryCommand& e) { return e.name == name; });
  return it == all.end() ? nullptr : &*it;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

// The golden commands whose entry differs, each with the keys that differ
// ("missing" when the tree has no such command). Entries are made one path
// at a time so that one gap does not hide the state of the others.
std::vector<std::string> differing_commands(bool assistant) {
  Command root = cli_command();
  root.finalize();
  std::vector<CommandPath> paths;
  collect_command_paths("", root, paths);
  std::map<std::string, Json> by_name;
  for (const auto& path : paths) {
    auto one = make_registry_commands({path});
    if (one.ok()) by_name[path.first] = registry_command_to_json(one.value().front());
  }
  std::vector<std::string> differing;
  const Json document = golden(assistant);
  for (const auto& want : document["commands"]) {
    std::string name = want["name"];
    auto it = by_name.find(name);
    if (it == by_name.end()) {
      differing.push_back(name + " (missing)");
      continue;
    }
    std::vector<std::string> keys;
    for (const auto& [key, value] : want.items()) {
      if (!it->second.contains(key) || it->second[key] != value) keys.push_back(key);
    }
    if (keys.empty()) continue;
    std::string text = name + " (";
    for (size_t i = 0; i < keys.size(); ++i) text += (i ? "," : "") + keys[i];
    differing.push_back(text + ")");
  }
  return differing;
}

// ---------------------------------------------------------------------------
// The golden documents

TEST(RegistryGolden, EveryCommandEntryMatches) {
  std::vector<std::string> differing = differing_commands(false);
  EXPECT_TRUE(differing.empty()) << differing.size() << " entries differ: " << join(differing);
}

TEST(RegistryGolden, AssistantEntriesMatch) {
  std::vector<std::string> differing = differing_commands(true);
  EXPECT_TRUE(differing.empty()) << differing.size() << " entries differ: " << join(differing);
}

TEST(RegistryGolden, DocumentHeadAndGlobalArgs) {
  for (bool assistant : {false, true}) {
    Json want = golden(assistant);
    Json got = built(assistant);
    EXPECT_EQ(got["program"], want["program"]);
    EXPECT_EQ(got["version"], "1.0.0-rc.2");
    EXPECT_EQ(got["global_args"], want["global_args"]);
    ASSERT_TRUE(got["commands"].is_array());
    std::vector<std::string> want_names, got_names;
    for (const auto& c : want["commands"]) want_names.push_back(c["name"]);
    for (const auto& c : got["commands"]) got_names.push_back(c["name"]);
    EXPECT_EQ(got_names, want_names);
  }
  EXPECT_EQ(built(false)["program"], "quillctl");
  EXPECT_EQ(built(true)["program"], "qm");
}

TEST(RegistryGolden, GlobalArgsAsPublished) {
  Json got = built(false)["global_args"];
  Json want = Json::parse(R"([
    {"name": "output", "long": "output", "short": "o", "positional": false, "required": false,
     "takes_value": true, "multiple": false, "values": ["table", "json"], "default": "table",
     "help": "Output format: tables for people, or the API response unchanged"},
    {"name": "no_wait", "long": "no-wait", "positional": false, "required": false,
     "takes_value": false, "multiple": false, "default": "false",
     "help": "Print the operation id instead of waiting for long operations"},
    {"name": "context", "long": "context", "positional": false, "required": false,
     "takes_value": true, "multiple": false, "help": "Context to use instead of the current one"}
  ])");
  EXPECT_EQ(got, want);
}

// The printed document is the golden file byte for byte.
TEST(RegistryGolden, PrintedTextEqualsTheFile) {
  for (bool assistant : {false, true}) {
    CommandContext ctx;
    auto out = std::make_unique<StringWriter>();
    StringWriter* text = out.get();
    ctx.out = std::move(out);
    ctx.err = std::make_unique<StringWriter>();
    ASSERT_TRUE(run_commands(CommandsArgs{true, assistant}, ctx).ok());
    EXPECT_TRUE(text->text() == golden_text(assistant)) << "assistant=" << assistant;
  }
}

// ---------------------------------------------------------------------------
// Entries and the effects table

TEST(RegistryEntries, CountsAndOrderFollowEffects) {
  std::vector<RegistryCommand> all = entries();
  ASSERT_EQ(all.size(), golden(false)["commands"].size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].name, effect_rows()[i].path) << "entry " << i;
    EXPECT_EQ(all[i].effect, effect_rows()[i].effect) << all[i].name;
  }
  auto assistant = registry_entries_for_assistant();
  ASSERT_TRUE(assistant.ok());
  EXPECT_EQ(assistant.value().size(), golden(true)["commands"].size());
  EXPECT_TRUE(std::all_of(assistant.value().begin(), assistant.value().end(),
                          [](const RegistryCommand& e) { return e.assistant; }));
}

TEST(RegistryEntries, EffectGroupsHaveTheirSizes) {
  std::map<std::string, int> counts;
  for (const auto& row : effect_rows()) ++counts[std::string(effect_name(row.effect))];
  std::map<std::string, int> expected;
  const Json document = golden(false);
  for (const auto& command : document["commands"]) ++expected[command["effect"].get<std::string>()];
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(counts.size(), 6u);
  std::set<std::string_view> unique;
  for (const auto& row : effect_rows()) EXPECT_TRUE(unique.insert(row.path).second) << "twice: " << row.path;
}

TEST(RegistryEntries, EffectNames) {
  EXPECT_EQ(effect_name(Effect::LocalRead), "local-read");
  EXPECT_EQ(effect_name(Effect::LocalStage), "local-stage");
  EXPECT_EQ(effect_name(Effect::RemoteRead), "remote-read");
  EXPECT_EQ(effect_name(Effect::RemoteStage), "remote-stage");
  EXPECT_EQ(effect_name(Effect::RemoteRun), "remote-run");
  EXPECT_EQ(effect_name(Effect::RemoteWrite), "remote-write");
}

// Both directions: a command of the tree without a row, and a row without
// a command, fail here.
TEST(RegistryEntries, TreePathsAndEffectRowsAgree) {
  Command root = cli_command();
  root.finalize();
  std::vector<CommandPath> paths;
  collect_command_paths("", root, paths);
  std::set<std::string> tree;
  for (const auto& [path, command] : paths) {
    tree.insert(path);
    EXPECT_TRUE(effect_of(path).has_value()) << "command " << path << " has no effect in the command table";
  }
  for (const auto& row : effect_rows()) {
    EXPECT_TRUE(tree.count(std::string(row.path))) << "effect row " << row.path << " names no command";
  }
}

TEST(RegistryEntries, PathWithoutRowIsADefect) {
  Command root("quillctl");
  root.subcommand("pin").subcommand_required().subcommand("list");
  root.subcommand("bogus").about("Not in the table");
  root.finalize();
  std::vector<CommandPath> paths;
  collect_command_paths("", root, paths);
  auto result = make_registry_commands(paths);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "command bogus has no effect in the command table");
}

TEST(RegistryEntries, WalkSkipsHelpAndRequiredGroups) {
  Command root("quillctl");
  Command& group = root.subcommand("pin").subcommand_required();
  group.subcommand("list");
  group.subcommand("create");
  Command& optional = root.subcommand("agents");
  optional.subcommand("summary");
  root.subcommand("status");
  root.finalize();
  std::vector<CommandPath> paths;
  collect_command_paths("", root, paths);
  std::vector<std::string> names;
  for (const auto& [path, command] : paths) {
    names.push_back(path);
    EXPECT_EQ(command->path(), "quillctl " + path);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"pin list", "pin create", "agents", "agents summary", "status"}));
}

TEST(RegistryEntries, GroupsAndHelpHaveNoEntry) {
  std::vector<RegistryCommand> all = entries();
  for (std::string_view name : {"help", "spec", "changeset", "context", "platform tenant", "platform",
                                "journey explore", "team member", "audit sink", "assistant providers", "tenant"}) {
    EXPECT_EQ(find_entry(all, name), nullptr) << name;
  }
  for (const auto& e : all) EXPECT_EQ(e.name.find("help"), std::string::npos) << e.name;
  EXPECT_NE(find_entry(all, "agents"), nullptr);
  EXPECT_NE(find_entry(all, "agents summary"), nullptr);
}

TEST(RegistryEntries, AssistantRule) {
  std::vector<RegistryCommand> all = entries();
  struct Case {
    std::string_view name;
    Effect effect;
    bool assistant;
  };
  for (const Case& c : std::vector<Case>{
           {"login", Effect::RemoteRead, false},
           {"commands", Effect::LocalRead, false},
           {"context list", Effect::LocalRead, false},
           {"context use", Effect::LocalStage, false},
           {"pin list", Effect::RemoteRead, true},
           {"status", Effect::LocalRead, true},
           {"journey import-chrome", Effect::LocalStage, true},
           {"changeset submit", Effect::RemoteStage, true},
           {"journey explore pair", Effect::RemoteWrite, false},
       }) {
    const RegistryCommand* e = find_entry(all, c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->effect, c.effect) << c.name;
    EXPECT_EQ(e->assistant, c.assistant) << c.name;
  }
  for (const auto& e : all) {
    if (e.effect == Effect::RemoteWrite) {
      EXPECT_FALSE(e.assistant) << e.name;
    }
  }
}

TEST(RegistryEntries, UsageExamples) {
  std::vector<RegistryCommand> all = entries();
  struct Case {
    std::string_view name;
    std::string_view usage;
  };
  for (const Case& c : std::vector<Case>{
           {"pin create", "quillctl pin create [OPTIONS] --revision <REVISION> --reason <REASON>"},
           {"pin delete", "quillctl pin delete [OPTIONS] <ID>"},
           {"diff", "quillctl diff [OPTIONS] [PATHS]..."},
           {"agents", "quillctl agents [OPTIONS]\n       quillctl agents <COMMAND>"},
           {"status", "quillctl status [OPTIONS]"},
       }) {
    const RegistryCommand* e = find_entry(all, c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->usage, c.usage);
  }
  // The assistant view keeps the program name of the binary in its usages.
  Json assistant = built(true);
  for (const auto& c : assistant["commands"]) {
    EXPECT_EQ(c["usage"].get<std::string>().rfind("quillctl ", 0), 0u) << c["name"];
  }
}

TEST(RegistryEntries, GlobalsAndAutomaticFlagsStayOutOfCommands) {
  std::vector<RegistryCommand> all = entries();
  for (const auto& e : all) {
    for (const auto& a : e.args) {
      EXPECT_NE(a.name, "output") << e.name;
      EXPECT_NE(a.name, "no_wait") << e.name;
      EXPECT_NE(a.name, "context") << e.name;
      EXPECT_NE(a.name, "help") << e.name;
    }
  }
  const RegistryCommand* status = find_entry(all, "status");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->args.empty());
  const Json document = built(false);
  for (const auto& g : document["global_args"]) {
    EXPECT_NE(g["name"], "help");
    EXPECT_NE(g["name"], "version");
  }
}

// ---------------------------------------------------------------------------
// JSON forms

TEST(RegistryJson, ArgumentKeysOnlyWhenPresent) {
  RegistryArg stat;
  stat.name = "stat";
  stat.long_name = "stat";
  stat.default_value = "false";
  stat.help = "Summary per file; repeated replacements are grouped";
  EXPECT_EQ(registry_arg_to_json(stat), Json::parse(R"({"name": "stat", "long": "stat", "positional": false,
      "required": false, "takes_value": false, "multiple": false, "default": "false",
      "help": "Summary per file; repeated replacements are grouped"})"));

  RegistryArg id;
  id.name = "id";
  id.positional = true;
  id.required = true;
  id.takes_value = true;
  EXPECT_EQ(registry_arg_to_json(id), Json::parse(R"({"name": "id", "positional": true, "required": true,
      "takes_value": true, "multiple": false, "help": ""})"));

  RegistryArg output;
  output.name = "output";
  output.long_name = "output";
  output.short_name = 'o';
  output.takes_value = true;
  output.values = {"table", "json"};
  output.default_value = "table";
  Json j = registry_arg_to_json(output);
  EXPECT_EQ(j["short"], "o");
  EXPECT_EQ(j["values"], Json::parse(R"(["table", "json"])"));
}

TEST(RegistryJson, CommandKeysAlwaysPresent) {
  RegistryCommand entry;
  entry.name = "status";
  entry.effect = Effect::LocalRead;
  entry.usage = "quillctl status [OPTIONS]";
  entry.assistant = true;
  EXPECT_EQ(registry_command_to_json(entry), Json::parse(R"({"name": "status", "effect": "local-read", "about": "",
      "usage": "quillctl status [OPTIONS]", "args": [], "assistant": true})"));
}

TEST(RegistryJson, PinCreateAndFlagAndPositionalEntries) {
  Json doc = built(false);
  std::map<std::string, Json> by_name;
  for (const auto& c : doc["commands"]) by_name[c["name"]] = c;
  ASSERT_TRUE(by_name.count("pin create"));
  Json pin = by_name["pin create"];
  EXPECT_EQ(pin["effect"], "remote-write");
  EXPECT_EQ(pin["about"], "Pin agents to a revision");
  std::vector<std::string> names;
  for (const auto& a : pin["args"]) names.push_back(a["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"revision", "selector", "kind", "agent", "reason", "from", "until"}));
  if (names.size() == 7) {
    EXPECT_EQ(pin["args"][0], Json::parse(R"({"name": "revision", "long": "revision", "positional": false,
        "required": true, "takes_value": true, "multiple": false, "help": ""})"));
    EXPECT_EQ(pin["args"][2]["multiple"], true);
    EXPECT_EQ(pin["args"][2]["values"], Json::parse(R"(["telegraf", "elastic-agent", "quillmarsh-agent", "vector"])"));
    EXPECT_EQ(pin["args"][3]["help"], "Pin one agent (host name)");
    EXPECT_EQ(pin["args"][4]["required"], true);
    EXPECT_EQ(pin["args"][5]["help"], "Start time (RFC 3339)");
    EXPECT_EQ(pin["args"][6]["help"], "End time (RFC 3339)");
  }
  ASSERT_TRUE(by_name.count("diff"));
  Json stat = by_name["diff"]["args"].size() == 2 ? by_name["diff"]["args"][1] : Json();
  EXPECT_EQ(stat["takes_value"], false);
  EXPECT_FALSE(stat.contains("values"));
  EXPECT_EQ(stat["default"], "false");
  Json id = by_name["pin delete"]["args"].empty() ? Json() : by_name["pin delete"]["args"][0];
  EXPECT_EQ(id["positional"], true);
  EXPECT_FALSE(id.contains("long"));
  std::vector<std::string> commands_args;
  for (const auto& a : by_name["commands"]["args"]) commands_args.push_back(a["name"]);
  EXPECT_EQ(commands_args, (std::vector<std::string>{"json", "assistant"}));
}

// ---------------------------------------------------------------------------
// The `commands` command

struct Streams {
  CommandContext ctx;
  StringWriter* out;

  Streams() {
    auto o = std::make_unique<StringWriter>();
    out = o.get();
    ctx.out = std::move(o);
    ctx.err = std::make_unique<StringWriter>();
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CommandsCommand, TableOfEveryCommand) {
  Streams s;
  ASSERT_TRUE(run_commands(CommandsArgs{false, false}, s.ctx).ok());
  std::vector<std::string> lines = lines_of(s.out->text());
  ASSERT_EQ(lines.size(), golden(false)["commands"].size() + 1);
  // The longest path is "journey explore snapshot" (24), the longest effect 12.
  EXPECT_EQ(lines[0], std::string("COMMAND") + std::string(19, ' ') + "EFFECT" + std::string(8, ' ') + "PURPOSE");
  EXPECT_EQ(lines[1], std::string("login") + std::string(21, ' ') + "remote-read" + std::string(3, ' ') +
                          "Store a context (server and API token) and make it current");
  auto pin =
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("pin create ", 0) == 0; });
  ASSERT_NE(pin, lines.end());
  EXPECT_EQ(*pin, std::string("pin create") + std::string(16, ' ') + "remote-write  Pin agents to a revision");
}

TEST(CommandsCommand, AssistantTableAndGlobalJsonOutput) {
  Streams s;
  s.ctx.json = true;  // `-o json` does not turn the table into JSON
  ASSERT_TRUE(run_commands(CommandsArgs{false, true}, s.ctx).ok());
  std::vector<std::string> lines = lines_of(s.out->text());
  ASSERT_EQ(lines.size(), golden(true)["commands"].size() + 1);
  EXPECT_EQ(lines[0].rfind("COMMAND ", 0), 0u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.rfind("login ", 0), std::string::npos);
    EXPECT_EQ(line.find("remote-write"), std::string::npos) << line;
  }
}

TEST(CommandsCommand, JsonIsTheRegistryDocument) {
  for (bool assistant : {false, true}) {
    Streams s;
    ASSERT_TRUE(run_commands(CommandsArgs{true, assistant}, s.ctx).ok());
    const std::string& text = s.out->text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    Json printed = Json::parse(text);
    Result<Json> document = build_registry(assistant);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(printed, document.value());
    EXPECT_EQ(text, pretty_json(document.value()) + "\n");
  }
}

TEST(CommandsCommand, FailedWriteIsTheCommandsError) {
  CommandContext ctx;
  ctx.out = std::make_unique<FailingWriter>(EPIPE);
  ctx.err = std::make_unique<StringWriter>();
  EXPECT_FALSE(run_commands(CommandsArgs{false, false}, ctx).ok());
  EXPECT_FALSE(run_commands(CommandsArgs{true, false}, ctx).ok());
}

}  // namespace
}  // namespace qm
