#include <gtest/gtest.h>

#include "../qm-import/import_test_support.h"
#include "qm-vector/vector_import.h"

namespace qm {
namespace {

using test::ImportDir;
using test::instances_of;
using test::layer_value;

std::string fault_of(const std::string& source, const std::string& text) {
  Result<Json> value = read_vector_config(source, text);
  EXPECT_FALSE(value.ok()) << source;
  return value.ok() ? std::string() : value.error().display_alternate();
}

TEST(VectorRead, FormatComesFromTheSourceName) {
  struct Case {
    const char* source;
    const char* text;
    Json value;
  };
  const Case cases[] = {
      {"vector.conf", "a: 1\n", Json::parse(R"({"a": 1})")},
      {"vector", "a: 1\n", Json::parse(R"({"a": 1})")},
      {"VECTOR.TOML", "a = 1\n", Json::parse(R"({"a": 1})")},
      {"v.Json", "{\"a\": 1}", Json::parse(R"({"a": 1})")},
      {"empty.yaml", "", Json::object()},
      {"comments.yml", "# nothing here\n", Json::object()},
      {"empty.toml", "", Json::object()},
      {"d.toml", "d = 1979-05-27\nn = nan\ni = [inf, 1.5]\n",
       Json::parse(R"({"d": {"$__toml_private_datetime": "1979-05-27"}, "n": null, "i": [null, 1.5]})")},
      {"f.yaml", "a: .inf\nb: [.nan, 2]\n", Json::parse(R"({"a": null, "b": [null, 2]})")},
      {"big.json", "{\"a\": 18446744073709551615, \"b\": 1.0}",
       Json::parse(R"({"a": 18446744073709551615, "b": 1.0})")},
  };
  for (const auto& c : cases) {
    Result<Json> value = read_vector_config(c.source, c.text);
    ASSERT_TRUE(value.ok()) << c.source << ": " << value.error().display_alternate();
    EXPECT_EQ(*value, c.value) << c.source;
  }
}

TEST(VectorRead, FaultsNameTheSource) {
  EXPECT_TRUE(fault_of("empty.json", "").starts_with("empty.json: not valid JSON: "));
  EXPECT_TRUE(fault_of("two.json", "{} {}").starts_with("two.json: not valid JSON: "));
  EXPECT_TRUE(fault_of("v.yaml", "a: 1\n---\nb: 2\n").starts_with("v.yaml: not valid YAML: "));
  EXPECT_TRUE(fault_of("v.toml", "a = \n").starts_with("v.toml: not valid TOML: "));
  EXPECT_EQ(fault_of("app.yaml", "- a\n- b\n"), "app.yaml: the top level is not a table");
  EXPECT_EQ(fault_of("app.json", "\"text\""), "app.json: the top level is not a table");

  std::string deep_ok = std::string(126, '[') + std::string(126, ']');
  EXPECT_TRUE(read_vector_config("d.json", "{\"a\": " + deep_ok + "}").ok());
  std::string too_deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(fault_of("d.json", "{\"a\": " + too_deep + "}").starts_with("d.json: not valid JSON: "));
}

TEST(VectorRead, BillionLaughsFailsQuicklyAsInvalidYaml) {
  std::string text = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char name = 'b'; name <= 'k'; ++name) {
    std::string prev(1, static_cast<char>(name - 1));
    text += std::string(1, name) + ": &" + name + " [";
    for (int i = 0; i < 10; ++i) text += (i ? ", *" : "*") + prev;
    text += "]\n";
  }
  std::string fault = fault_of("laughs.yaml", text);
  EXPECT_TRUE(fault.starts_with("laughs.yaml: not valid YAML: aliases expand to more than")) << fault;
}

TEST(StripNulls, RemovesNullMembersAndElementsAtEveryDepth) {
  EXPECT_EQ(strip_nulls(Json::parse(R"({"a": null, "b": [1, null, {"c": null}]})")), Json::parse(R"({"b": [1, {}]})"));
  EXPECT_EQ(strip_nulls(Json()), Json());
  EXPECT_EQ(strip_nulls(Json::parse(R"([[null], null, {"x": [null, {"y": null}]}])")),
            Json::parse(R"([[], {"x": [{}]}])"));
}

TEST(VectorImport, ComponentDirectoriesJoinIntoOneConfiguration) {
  ImportDir dir;
  dir.write("conf/sources/in.yaml", "type: file\ninclude: [/var/log/*.log]\n");
  dir.write("conf/sinks/out.toml", "type = \"console\"\ninputs = [\"in\"]\n");
  dir.write("conf/sources/x/y.yaml", "type: ignored\n");
  dir.write("conf/other/z.yaml", "type: ignored\n");
  Result<std::vector<ImportedFile>> files = import_vector_configs(dir.root() / "conf", {});
  ASSERT_TRUE(files.ok()) << files.error().display_alternate();
  ASSERT_EQ(files->size(), 1u);
  const ImportedFile& file = (*files)[0];
  EXPECT_EQ(file.source, "conf.d");
  EXPECT_EQ(file.path, "layers/imported/conf.toml");
  EXPECT_EQ(file.instances, (std::vector<std::string>{"sinks.console.out", "sources.file.in"}));
  EXPECT_EQ(instances_of(file)["sinks.console.out"]["options"], Json::parse(R"({"inputs": ["in"]})"));

  dir.write("conf/sinks/out.toml", "type = \n");
  Result<std::vector<ImportedFile>> broken = import_vector_configs(dir.root() / "conf", {});
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().display_alternate().starts_with("sinks/out.toml: not valid TOML: "));
}

TEST(VectorImport, TopLevelFilesFirstThenTheJoinedDirectories) {
  ImportDir dir;
  dir.write("vector/vector.yaml", "data_dir: /var/lib/vector\n");
  dir.write("vector/B.yaml", "timezone: UTC\n");
  dir.write("vector/a.yaml", "timezone: UTC\n");
  dir.write("vector/sources.yaml", "timezone: UTC\n");
  dir.write("vector/notes.txt", "not read");
  dir.write("vector/x.YAML", "not read");
  dir.write("vector/sources/app.toml", "type = \"file\"\nold = true\n");
  dir.write("vector/sources/app.yaml", "type: stdin\n");
  Result<std::vector<ImportedFile>> files = import_vector_configs(dir.root() / "vector", {});
  ASSERT_TRUE(files.ok()) << files.error().display_alternate();
  std::vector<std::string> sources;
  std::vector<std::string> paths;
  for (const auto& file : *files) {
    sources.push_back(file.source);
    paths.push_back(file.path);
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"B.yaml", "a.yaml", "sources.yaml", "vector.yaml", "vector.d"}));
  EXPECT_EQ(paths.back(), "layers/imported/vector-2.toml");
  EXPECT_EQ(paths[3], "layers/imported/vector.toml");
  EXPECT_EQ(files->back().instances, (std::vector<std::string>{"sources.stdin.app"}));
}

TEST(VectorImport, InputsThatGiveNothing) {
  ImportDir dir;
  dir.write("empty/readme.txt", "x");
  Result<std::vector<ImportedFile>> none = import_vector_configs(dir.root() / "empty", {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display_alternate(), "no Vector config files in " + (dir.root() / "empty").string());
  Result<std::vector<ImportedFile>> missing = import_vector_configs(dir.root() / "missing", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display_alternate(),
            "reading " + (dir.root() / "missing").string() + ": No such file or directory (os error 2)");
  auto only_api = dir.write("api.yaml", "api:\n  enabled: true\n");
  Result<std::vector<ImportedFile>> nothing = import_vector_configs(only_api, {});
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().display_alternate(), "api.yaml: no components or global options");
}

TEST(VectorImport, EveryPublishedConfigImports) {
  const char* inputs[] = {"vector.yaml",
                          "docs_example.yaml",
                          "file_to_prometheus.toml",
                          "wrapped_json.toml",
                          "config_1.yaml",
                          "config_2.toml",
                          "config_3.json",
                          "splunk_hec_route_s3.yaml",
                          "datadog_metrics_e2e.yaml",
                          "influxdb_metrics_minimal.yaml",
                          "namespacing"};
  for (const char* input : inputs) {
    Result<std::vector<ImportedFile>> files =
        import_vector_configs(test::test_data("import/vector/" + std::string(input)), {});
    ASSERT_TRUE(files.ok()) << input << ": " << files.error().display_alternate();
    for (const ImportedFile& file : *files) EXPECT_FALSE(file.instances.empty()) << input;
  }
  Result<std::vector<ImportedFile>> dir = import_vector_configs(test::test_data("import/vector/namespacing"), {});
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(dir->size(), 2u);
  EXPECT_EQ((*dir)[1].instances, (std::vector<std::string>{"sinks.aws_s3.s3_archives", "sinks.elasticsearch.es_cluster",
                                                           "sources.file.apache_logs", "transforms.remap.apache_parser",
                                                           "transforms.sample.apache_sample"}));
}

TEST(VectorImport, OnePipelineInThreeFormatsGivesOneLayer) {
  Json specs[3];
  const char* names[] = {"config_1.yaml", "config_2.toml", "config_3.json"};
  for (int i = 0; i < 3; ++i) {
    Result<std::vector<ImportedFile>> files = import_vector_configs(test::test_data("import/vector/") + names[i], {});
    ASSERT_TRUE(files.ok()) << names[i];
    EXPECT_TRUE((*files)[0].warnings.empty()) << names[i];
    specs[i] = layer_value((*files)[0])["spec"];
  }
  EXPECT_EQ(specs[0], specs[1]);
  EXPECT_EQ(specs[0], specs[2]);
  EXPECT_EQ(specs[0]["instances"]["sources.demo_logs.source0"]["options"]["count"], 9223372036854775807LL);
}

}  // namespace
}  // namespace qm
