#include "qm-import/frame.h"

#include <gtest/gtest.h>

#include "qm-core/error.h"

namespace qm {
namespace {

TEST(Slugify, LowercasesKeepsAllowedAndCollapsesTheRest) {
  struct Case {
    const char* text;
    char extra;
    const char* slug;
  };
  const Case cases[] = {
      {"My Host", '.', "my-host"},
      {"a..b", '.', "a..b"},
      {"--x--", '.', "x"},
      {"\xC3\x84"
       "b",
       '.', "b"},  // Ä has no lower-case form in a-z
      {"!!!", '.', ""},
      {"a__b", '_', "a__b"},
      {"-a--b-", '_', "a-b"},
      {"a.b", '_', "a-b"},
      {"AppLogs", '_', "applogs"},
      {"\xE2\x84\xAA"
       "elvin",
       '_', "kelvin"},  // the Kelvin sign
      {"\xC4\xB0"
       "x",
       '_', "i-x"},  // İ: i and a combining dot
      {"web server", '_', "web-server"},
      {"\xFF"
       "bad",
       '_', "bad"},  // an ill-formed byte is one character
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.text, c.extra), c.slug) << c.text;
}

TEST(ImportNames, LayerNameAndOutputPathFromTheSource) {
  struct Case {
    const char* source;
    const char* prefix;
    const char* layer;
    const char* path;
  };
  const Case cases[] = {
      {"My Host.conf", "layers/imported", "imported-my-host", "layers/imported/my-host.toml"},
      {"telegraf.d/cpu.conf", "layers/imported", "imported-cpu", "layers/imported/cpu.toml"},
      {"a.b.conf", "layers/imported", "imported-a.b", "layers/imported/a.b.toml"},
      {".conf", "x", "imported-.conf", "x/.conf.toml"},
      {"imported-x.yaml", "layers/imported", "imported-imported-x", "layers/imported/x.toml"},
      {"My Config.yml", "layers/imported///", "imported-my-config", "layers/imported/my-config.toml"},
      {"!!!.conf", "p", "imported-", "p/.toml"},
      {"", "p", "imported-telegraf", "p/telegraf.toml"},
      {"conf.d", "p", "imported-conf", "p/conf.toml"},
  };
  for (const auto& c : cases) {
    std::string layer = import_layer_name(c.source, "telegraf");
    EXPECT_EQ(layer, c.layer) << c.source;
    EXPECT_EQ(import_output_path(c.prefix, layer), c.path) << c.source;
  }
}

TEST(ImportNames, FileStemAndExtension) {
  EXPECT_EQ(file_stem("a.b.conf"), "a.b");
  EXPECT_EQ(file_stem(".conf"), ".conf");
  EXPECT_EQ(file_stem("a."), "a");
  EXPECT_EQ(file_extension("a.b.yaml"), "yaml");
  EXPECT_EQ(file_extension(".yaml"), std::nullopt);
  EXPECT_EQ(file_extension("a."), "");
  EXPECT_EQ(file_extension("vector"), std::nullopt);
  EXPECT_EQ(last_component("a/b/"), "b");
  EXPECT_EQ(last_component("a/.."), std::nullopt);
}

TEST(ImportPrefix, RefusesPathsThatLeaveTheWorkingCopy) {
  for (const char* prefix : {"", "/abs", "../x", "a/../../b", "a/..", "..", "a\\..\\b"}) {
    Status status = check_import_prefix(prefix);
    ASSERT_FALSE(status.ok()) << prefix;
    EXPECT_TRUE(status.error().is<UsageError>()) << prefix;
  }
  for (const char* prefix : {"layers/imported", "layers/imported///", "a/..b/c", "x.toml/y"})
    EXPECT_TRUE(check_import_prefix(prefix).ok()) << prefix;
}

TEST(ImportPaths, ClashesGetASuffixOnTheFileNameOnly) {
  std::vector<ImportedFile> files(4);
  files[0].path = "layers/imported/cpu.toml";
  files[1].path = "layers/imported/cpu.toml";
  files[2].path = "layers/imported/cpu-2.toml";
  files[3].path = "x.toml/y/cpu.toml";
  std::vector<ImportedFile> more = files;
  more.push_back(files[3]);
  make_import_paths_unique(more);
  EXPECT_EQ(more[0].path, "layers/imported/cpu.toml");
  EXPECT_EQ(more[1].path, "layers/imported/cpu-2.toml");
  EXPECT_EQ(more[2].path, "layers/imported/cpu-2-2.toml");
  EXPECT_EQ(more[3].path, "x.toml/y/cpu.toml");
  // The directory named by the prefix stays the one the user gave.
  EXPECT_EQ(more[4].path, "x.toml/y/cpu-2.toml");
}

TEST(ImportDocument, CheckFindingsBecomeWarningsAndThePlainTextStays) {
  ImportOptions options;
  options.check = [](const std::string& path,
                     const std::string&) -> std::variant<std::string, std::vector<Diagnostic>> {
    if (path == "ok.toml") return std::string("canonical\n");
    Diagnostic with_path;
    with_path.path = "spec.instances";
    with_path.message = "bad key";
    Diagnostic without;
    without.message = "file name";
    return std::vector<Diagnostic>{with_path, without};
  };
  std::vector<std::string> warnings = {"first"};
  EXPECT_EQ(import_document_content(options, "ok.toml", "plain\n", warnings), "canonical\n");
  EXPECT_EQ(import_document_content(options, "bad.toml", "plain\n", warnings), "plain\n");
  EXPECT_EQ(warnings, (std::vector<std::string>{"first", "spec.instances: bad key", ": file name"}));
}

TEST(ImportResults, ATextThatIsNotUtf8IsRefusedWithItsLine) {
  std::vector<ImportedFile> files(2);
  files[0] = {"a.yaml", "layers/imported/a.toml", "x = \"\xC2\xA0\"\n", {}, {}};
  files[1] = {"b.yaml", "layers/imported/b.toml", "x = 1\ny = \"\xA0\"\n", {}, {}};
  Status checked = check_imported_text(files);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().display_alternate(),
            "b.yaml: the converted document layers/imported/b.toml is not valid UTF-8 (line 2)");
  files.pop_back();
  EXPECT_TRUE(check_imported_text(files).ok());
}

TEST(ImportResults, JsonFormHasTheFourKeys) {
  ImportedFile file{"telegraf.conf", "layers/imported/telegraf.toml", "x", {"inputs.cpu"}, {"w"}};
  Json value = import_results_to_value({file});
  EXPECT_EQ(value, Json::parse(R"([{"instances": ["inputs.cpu"], "path": "layers/imported/telegraf.toml",
                                    "source": "telegraf.conf", "warnings": ["w"]}])"));
  EXPECT_EQ(import_results_to_value({}), Json::array());
}

TEST(CredentialWarning, NamesKeysHoldingSecretsButNotTheirValues) {
  Json instances = Json::parse(R"({
    "inputs.mysql": {"options": {"servers": ["x"], "password": "hunter2", "tls_key": "/k.pem"}},
    "outputs.influxdb_v2": {"options": {"token": "${INFLUX_TOKEN}", "urls": ["http://x"]}},
    "outputs.http": {"options": {"headers": {"X-Api-Token": "abc"}, "token_file": "/t", "api_key": ""}},
    "sinks.datadog.x": {"options": {"default_api_key": "BADDCAFE", "auth": {"password": "$PASS"}}}
  })");
  auto warning = credential_warning(instances);
  ASSERT_TRUE(warning);
  EXPECT_EQ(*warning,
            "credentials copied in the clear (move them to secrets before submitting): inputs.mysql.password, "
            "outputs.http.headers.X-Api-Token, sinks.datadog.x.default_api_key");
  EXPECT_EQ(warning->find("hunter2"), std::string::npos);
  EXPECT_FALSE(credential_warning(Json::parse(R"({"inputs.cpu": {"options": {"percpu": true}}})")));
}

}  // namespace
}  // namespace qm
