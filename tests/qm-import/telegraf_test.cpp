#include "qm-import/telegraf.h"

#include <gtest/gtest.h>

#include "import_test_support.h"
#include "support/allocation_count.h"

namespace qm {
namespace {

using test::ImportDir;
using test::instances_of;
using test::layer_value;

ImportedFile convert(const std::string& text, const ImportOptions& options = {}) {
  Result<ImportedFile> file = convert_telegraf_config("telegraf.conf", text, options);
  EXPECT_TRUE(file.ok()) << text << (file.ok() ? "" : file.error().display_alternate());
  return file.ok() ? *file : ImportedFile{};
}

std::string convert_fault(const std::string& text) {
  Result<ImportedFile> file = convert_telegraf_config("x.conf", text, {});
  EXPECT_FALSE(file.ok()) << text;
  return file.ok() ? std::string() : file.error().display_alternate();
}

TEST(TelegrafConvert, LayerFrameHoldsOptionsAndTheSourceName) {
  ImportOptions options;
  options.owner = "ops";
  options.precedence = 7;
  options.selector = Json::parse(R"({"matchLabels": {"env": "prod"}})");
  ImportedFile file = convert("[agent]\ninterval = \"10s\"\n[[inputs.cpu]]\npercpu = true\n", options);
  EXPECT_EQ(file.source, "telegraf.conf");
  EXPECT_EQ(file.path, "layers/imported/telegraf.toml");
  EXPECT_EQ(file.instances, (std::vector<std::string>{"inputs.cpu", "settings.agent"}));
  EXPECT_EQ(layer_value(file), Json::parse(R"({
    "apiVersion": "v1alpha1", "kind": "Layer",
    "metadata": {"name": "imported-telegraf", "owner": "ops", "description": "Imported from telegraf.conf"},
    "spec": {"precedence": 7, "agentKind": "telegraf", "selector": {"matchLabels": {"env": "prod"}},
             "instances": {"inputs.cpu": {"options": {"percpu": true}},
                           "settings.agent": {"options": {"interval": "10s"}}}}})"));
}

TEST(TelegrafConvert, InstanceKeysFromPluginsAndAliases) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"[[inputs.cpu]]\n[[inputs.cpu]]\n[[inputs.cpu]]\n", {"inputs.cpu", "inputs.cpu.2", "inputs.cpu.3"}, {}},
      {"[[inputs.cpu]]\nalias = 'Web Server'\n[[inputs.cpu]]\nalias = 'web server'\n",
       {"inputs.cpu.web-server", "inputs.cpu.web-server-2"},
       {"inputs.cpu.web-server-2: alias web server was taken; renamed"}},
      {"[[inputs.cpu]]\n[[inputs.cpu]]\nalias = '!!!'\n", {"inputs.cpu", "inputs.cpu.-2"}, {}},
      // A number an alias took is passed over, before and after the count.
      {"[[inputs.cpu]]\nalias = '2'\n[[inputs.cpu]]\n[[inputs.cpu]]\n[[inputs.cpu]]\nalias = '4'\n[[inputs.cpu]]\n",
       {"inputs.cpu", "inputs.cpu.2", "inputs.cpu.3", "inputs.cpu.4", "inputs.cpu.5"},
       {}},
      {"[[inputs.cpu]]\nalias = 5\n", {"inputs.cpu"}, {}},
      {"[inputs]\ncpu = 5\nmem = [1, 2]\n[inputs.disk]\n", {"inputs.disk"}, {"inputs.cpu is not a table; skipped"}},
      {"[[inputs.CPU]]\n[[outputs.file]]\n", {"outputs.file"}, {"inputs.CPU: plugin name not supported; skipped"}},
      {"agent = 'x'\nfoo = 1\n[outputs]\n[[processors.regex]]\n[[processors.regex.tags]]\nkey = 'a'\n",
       {"processors.regex"},
       {"top-level agent is not imported", "top-level foo is not imported"}},
  };
  for (const auto& c : cases) {
    ImportedFile file = convert(c.text);
    EXPECT_EQ(file.instances, c.keys) << c.text;
    EXPECT_EQ(file.warnings, c.warnings) << c.text;
  }
  // The alias is gone from the options; nested tables stay inside them.
  Json instances = instances_of(convert("[[processors.regex]]\nalias = 'a'\n[[processors.regex.tags]]\nkey = 'k'\n"));
  EXPECT_EQ(instances, Json::parse(R"({"processors.regex.a": {"options": {"tags": [{"key": "k"}]}}})"));
}

TEST(TelegrafConvert, GlobalTagsBecomeTextsOfTheirTomlValues) {
  ImportedFile file = convert("[global_tags]\ndc = 'eu'\nport = 8080\non = true\nlist = [1, 2]\nday = 1979-05-27\n");
  Json value = layer_value(file);
  EXPECT_EQ(value["spec"]["tags"],
            Json::parse(R"({"dc": "eu", "port": "8080", "on": "true", "list": "[1, 2]", "day": "1979-05-27"})"));
  EXPECT_EQ(value["spec"].value("instances", Json::object()), Json::object());
  EXPECT_FALSE(layer_value(convert("[[inputs.cpu]]\n"))["spec"].contains("tags"));
}

TEST(TelegrafConvert, DateTimesAndNonFiniteFloatsSurviveInOptions) {
  Json options = instances_of(
      convert("[[inputs.x]]\nat = 1979-05-27T07:32:00Z\nt = 07:32:00\nn = nan\ni = -inf\n"))["inputs.x"]["options"];
  EXPECT_EQ(options["at"], Json::parse(R"({"$__toml_private_datetime": "1979-05-27T07:32:00Z"})"));
  EXPECT_EQ(options["t"], Json::parse(R"({"$__toml_private_datetime": "07:32:00"})"));
  EXPECT_TRUE(std::isnan(options["n"].get<double>()));
  EXPECT_EQ(options["i"].get<double>(), -INFINITY);
}

TEST(TelegrafConvert, WholeInputFaults) {
  EXPECT_EQ(convert_fault(""), "x.conf: no plugins, [agent] or [global_tags]");
  EXPECT_EQ(convert_fault("[global_tags]\n[outputs]\n"), "x.conf: no plugins, [agent] or [global_tags]");
  std::string fault = convert_fault("[[inputs.cpu]]\npercpu = ${PERCPU}\n");
  EXPECT_TRUE(fault.starts_with("x.conf: not valid TOML: ")) << fault;
  EXPECT_NE(fault.find("at line 2"), std::string::npos) << fault;
}

TEST(TelegrafImport, DirectoryAndTelegrafDInSourceOrder) {
  ImportDir dir;
  dir.write("etc/telegraf.conf", "[agent]\n[[inputs.cpu]]\n");
  dir.write("etc/telegraf.d/cpu.conf", "[[inputs.cpu]]\n[[inputs.cpu]]\n[[inputs.cpu]]\n");
  dir.write("etc/telegraf.d/mem.conf.bak", "not read");
  dir.write("etc/x.CONF", "not read");
  dir.write("etc/.conf", "not read");
  dir.write("etc/other/deep.conf", "not read");
  Result<std::vector<ImportedFile>> files = import_telegraf_configs(dir.root() / "etc", {});
  ASSERT_TRUE(files.ok()) << files.error().display_alternate();
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].source, "telegraf.conf");
  EXPECT_EQ((*files)[0].path, "layers/imported/telegraf.toml");
  EXPECT_EQ((*files)[1].source, "telegraf.d/cpu.conf");
  EXPECT_EQ((*files)[1].path, "layers/imported/cpu.toml");
  EXPECT_EQ((*files)[1].instances, (std::vector<std::string>{"inputs.cpu", "inputs.cpu.2", "inputs.cpu.3"}));
}

TEST(TelegrafImport, SameStemsGetDistinctPathsButOneName) {
  ImportDir dir;
  dir.write("cpu.conf", "[[inputs.cpu]]\n");
  dir.write("telegraf.d/cpu.conf", "[[inputs.cpu]]\n");
  Result<std::vector<ImportedFile>> files = import_telegraf_configs(dir.root(), {});
  ASSERT_TRUE(files.ok());
  EXPECT_EQ((*files)[0].path, "layers/imported/cpu.toml");
  EXPECT_EQ((*files)[1].path, "layers/imported/cpu-2.toml");
  EXPECT_EQ(layer_value((*files)[1])["metadata"]["name"], "imported-cpu");
}

TEST(TelegrafImport, AFileGivenDirectlyIsTakenWhateverItsName) {
  ImportDir dir;
  auto path = dir.write("agent.toml.txt", "[[outputs.file]]\n");
  Result<std::vector<ImportedFile>> files = import_telegraf_configs(path, {});
  ASSERT_TRUE(files.ok());
  EXPECT_EQ((*files)[0].source, "agent.toml.txt");
  EXPECT_EQ((*files)[0].path, "layers/imported/agent.toml.toml");
}

TEST(TelegrafImport, FaultsEndTheWholeImport) {
  ImportDir dir;
  Result<std::vector<ImportedFile>> none = import_telegraf_configs(dir.root() / "missing", {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display_alternate(), "no *.conf files in " + (dir.root() / "missing").string());

  dir.write("a.conf", "[[inputs.cpu]]\n");
  auto bad = dir.write("b.conf", "\xFF\xFE[[inputs.cpu]]\n");
  Result<std::vector<ImportedFile>> invalid = import_telegraf_configs(dir.root(), {});
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().display_alternate(), "reading " + bad.string() + ": stream did not contain valid UTF-8");

  dir.write("b.conf", "[[inputs.cpu]\n");
  Result<std::vector<ImportedFile>> syntax = import_telegraf_configs(dir.root(), {});
  ASSERT_FALSE(syntax.ok());
  EXPECT_TRUE(syntax.error().display_alternate().starts_with("b.conf: not valid TOML: "));
}

TEST(TelegrafImport, EveryPublishedConfigImports) {
  const char* inputs[] = {"telegraf/telegraf.conf", "telegraf/pihole-monitoring",
                          "telegraf/influxdb-observability-demo.conf", "telegraf/sci-infra-compute.conf",
                          "telegraf/sandbox-telegraf.conf"};
  for (const char* input : inputs) {
    Result<std::vector<ImportedFile>> files =
        import_telegraf_configs(test::test_data("import/" + std::string(input)), {});
    ASSERT_TRUE(files.ok()) << input << ": " << files.error().display_alternate();
    for (const ImportedFile& file : *files) {
      EXPECT_FALSE(file.instances.empty()) << input;
      EXPECT_EQ(layer_value(file)["spec"]["instances"].size(), file.instances.size()) << input;
    }
  }
  Result<std::vector<ImportedFile>> big = import_telegraf_configs(test::test_data("import/telegraf/telegraf.conf"), {});
  ASSERT_TRUE(big.ok());
  EXPECT_EQ((*big)[0].instances,
            (std::vector<std::string>{"inputs.cpu", "inputs.disk", "inputs.diskio", "inputs.kernel", "inputs.mem",
                                      "inputs.processes", "inputs.swap", "inputs.system", "settings.agent"}));
  Result<std::vector<ImportedFile>> pihole =
      import_telegraf_configs(test::test_data("import/telegraf/pihole-monitoring"), {});
  ASSERT_TRUE(pihole.ok());
  ASSERT_EQ(pihole->size(), 3u);
  EXPECT_EQ((*pihole)[1].source, "telegraf.d/pihole.conf");
  EXPECT_EQ((*pihole)[2].path, "layers/imported/temp.toml");
}

// Each repeated table finds its instance key without counting up through
// the numbers taken before it: twice the tables cost about twice the work.
TEST(TelegrafConvert, RepeatedTablesCostGrowsLinearly) {
  auto config = [](int tables) {
    std::string text;
    for (int i = 0; i < tables; ++i) text += "[[inputs.a_plugin_with_a_long_name]]\n";
    return text;
  };
  auto cost = [&](int tables) {
    const std::string text = config(tables);
    return test::allocations_of([&] {
      Result<ImportedFile> file = convert_telegraf_config("telegraf.conf", text, {});
      ASSERT_TRUE(file.ok());
      ASSERT_EQ(file->instances.size(), static_cast<size_t>(tables));
    });
  };
  const double ratio = static_cast<double>(cost(4000)) / static_cast<double>(cost(2000));
  EXPECT_LT(ratio, 2.5) << "allocations grow by " << ratio << " when the tables double";
}

}  // namespace
}  // namespace qm
