#include <gtest/gtest.h>

#include "../qm-import/import_test_support.h"
#include "qm-vector/vector_import.h"

namespace qm {
namespace {

using test::instances_of;
using test::layer_value;

ImportedFile convert(const std::string& source, const std::string& yaml) {
  Result<Json> config = read_vector_config(source, yaml);
  EXPECT_TRUE(config.ok()) << yaml;
  Result<ImportedFile> file = convert_vector_config(source, config.ok() ? *config : Json::object(), {});
  EXPECT_TRUE(file.ok()) << yaml << (file.ok() ? "" : file.error().display_alternate());
  return file.ok() ? *file : ImportedFile{};
}

std::string convert_fault(const std::string& yaml) {
  Result<Json> config = read_vector_config("v.yaml", yaml);
  EXPECT_TRUE(config.ok()) << yaml;
  Result<ImportedFile> file = convert_vector_config("v.yaml", config.ok() ? *config : Json::object(), {});
  EXPECT_FALSE(file.ok()) << yaml;
  return file.ok() ? std::string() : file.error().display_alternate();
}

TEST(VectorConvert, ComponentsAndGlobalsBecomeInstances) {
  struct Case {
    const char* yaml;
    std::vector<std::string> keys;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"data_dir: /v\ntimezone: UTC\n", {"settings.global"}, {}},
      {"data_dir: null\n", {"settings.global"}, {}},
      {"api: {enabled: true}\ntests: []\nsources:\n  a: {type: stdin}\n",
       {"sources.stdin.a"},
       {"top-level api is not imported", "top-level tests is not imported"}},
      {"sources: 5\nsinks:\n  a: 5\n  b: {type: blackhole}\n",
       {"sinks.blackhole.b"},
       {"sinks.a is not a table; skipped", "sources is not a table; skipped"}},
      {"sources:\n  quillmarsh_metrics: {type: internal_metrics}\n  '!!!': {type: stdin}\n  -a--b-: {type: stdin}\n  "
       "a__b: {type: stdin}\n",
       {"sources.internal_metrics.c_quillmarsh_metrics", "sources.stdin.a-b", "sources.stdin.a__b", "sources.stdin.c_"},
       {"sources.!!!: renamed to c_ (component ids are [a-z0-9_-]; quillmarsh* is reserved)",
        "sources.-a--b-: renamed to a-b (component ids are [a-z0-9_-]; quillmarsh* is reserved)",
        "sources.quillmarsh_metrics: renamed to c_quillmarsh_metrics (component ids are [a-z0-9_-]; quillmarsh* is "
        "reserved)"}},
      {"sources:\n  a: {type: File}\n  b: {type: my-type}\n  c: {type: 5}\n  d: {}\n  e: {type: ''}\n",
       {"sources..e"},
       {"sources.a: type File not supported; skipped", "sources.b: type my-type not supported; skipped",
        "sources.c has no type; skipped", "sources.d has no type; skipped",
        // the local check refuses the empty middle segment
        "spec.instances.\"sources..e\": instance key \"sources..e\" must be <section>.<plugin>[.<name>]"}},
      {"sources:\n  AppLogs: {type: file}\n  applogs: {type: file}\n",
       {"sources.file.applogs"},
       {"sources.AppLogs: renamed to applogs (component ids are [a-z0-9_-]; quillmarsh* is reserved)",
        "sources.file.applogs replaces an earlier component of that id"}},
  };
  for (const auto& c : cases) {
    ImportedFile file = convert("v.yaml", c.yaml);
    EXPECT_EQ(file.instances, c.keys) << c.yaml;
    EXPECT_EQ(file.warnings, c.warnings) << c.yaml;
  }
  EXPECT_EQ(instances_of(convert("v.yaml", "data_dir: null\n"))["settings.global"].value("options", Json::object()),
            Json::object());
}

TEST(VectorConvert, InputsFollowRenamedIds) {
  ImportedFile file = convert("v.yaml",
                              "sources:\n  AppLogs: {type: file}\n  my.src: {type: stdin}\n"
                              "transforms:\n  Parse: {type: remap, inputs: AppLogs}\n"
                              "  route: {type: route, inputs: [AppLogs.errors, app_*, 5, Parse, my.src, other]}\n"
                              "sinks:\n  out: {type: console, inputs: 7}\n");
  Json instances = instances_of(file);
  EXPECT_EQ(instances["transforms.remap.parse"]["options"]["inputs"], Json::parse(R"(["applogs"])"));
  EXPECT_EQ(instances["transforms.route.route"]["options"]["inputs"],
            Json::parse(R"(["applogs.errors", "app_*", 5, "parse", "my-src", "other"])"));
  EXPECT_EQ(instances["sinks.console.out"]["options"]["inputs"], 7);
}

TEST(VectorConvert, ValuesWithoutATomlForm) {
  ImportedFile file = convert("v.yaml", "sources:\n  a: {type: stdin, x: null, y: [1, null], z: .nan}\n");
  EXPECT_EQ(instances_of(file)["sources.stdin.a"]["options"], Json::parse(R"({"y": [1]})"));

  EXPECT_EQ(convert_fault("sources:\n  a: {type: stdin, n: 9223372036854775808}\n"),
            "not representable as TOML: integer 9223372036854775808 is out of range");
  // The same value in a skipped component or section changes nothing.
  EXPECT_EQ(convert("v.yaml",
                    "api: {n: 9223372036854775808}\nsources:\n  a: {type: Bad, n: 9223372036854775808}\n"
                    "  b: {type: stdin}\n")
                .instances,
            (std::vector<std::string>{"sources.stdin.b"}));
  EXPECT_EQ(convert_fault("sources:\n  a: {type: stdin, d: {$__toml_private_datetime: \"1979-05-27\\nx = 1\"}}\n"),
            "not representable as TOML: \"1979-05-27\\nx = 1\" is not a date-time");
  EXPECT_EQ(convert_fault(""), "v.yaml: no components or global options");
  EXPECT_EQ(convert_fault("api: {}\nprovider: {}\nsecret: {}\n"), "v.yaml: no components or global options");
}

TEST(VectorConvert, TomlDateTimesAreWrittenBackAsDateTimes) {
  Result<Json> config = read_vector_config("d.toml", "[sources.a]\ntype = \"stdin\"\nsince = 1979-05-27T07:32:00Z\n");
  ASSERT_TRUE(config.ok());
  Result<ImportedFile> file = convert_vector_config("d.toml", *config, {});
  ASSERT_TRUE(file.ok());
  EXPECT_NE(file->content.find("since = 1979-05-27T07:32:00Z"), std::string::npos) << file->content;
  EXPECT_EQ(instances_of(*file)["sources.stdin.a"]["options"]["since"],
            Json::parse(R"({"$__toml_private_datetime": "1979-05-27T07:32:00Z"})"));
}

TEST(VectorConvert, LayerNamesFromTheSource) {
  EXPECT_EQ(convert("imported-x.yaml", "timezone: UTC\n").path, "layers/imported/x.toml");
  ImportedFile file = convert("My Config.yml", "timezone: UTC\n");
  EXPECT_EQ(file.path, "layers/imported/my-config.toml");
  EXPECT_EQ(layer_value(file)["metadata"]["name"], "imported-my-config");
  EXPECT_EQ(layer_value(file)["spec"]["agentKind"], "vector");
}

}  // namespace
}  // namespace qm
