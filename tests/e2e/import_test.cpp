// `import telegraf` and `import vector` through the binary, in a working
// copy made in the sandbox directory (where the binary runs): what is
// written, what is printed, and what is refused before anything is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ImportRun : public ::testing::Test {
 protected:
  void SetUp() override { write(".quillmarsh/base.json", "{\"revision\": 3, \"change_set\": null}\n"); }

  void write(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(sandbox_.file(relative)).parent_path());
    write_text_file(sandbox_.file(relative), text);
  }
  std::string read(const std::string& relative) { return read_file_text(sandbox_.file(relative)); }
  bool exists(const std::string& relative) { return fs::exists(fs::symlink_status(sandbox_.file(relative))); }

  void write_telegraf_example() {
    write("etc/telegraf.conf", "[agent]\ninterval = \"10s\"\n\n[[outputs.file]]\nfiles = [\"stdout\"]\n");
    write("etc/telegraf.d/cpu.conf", "[[inputs.cpu]]\npercpu = true\n[[inputs.cpu]]\n[[inputs.cpu]]\n");
  }

  Sandbox sandbox_;
};

TEST_F(ImportRun, TelegrafDirectoryBecomesCanonicalLayers) {
  write_telegraf_example();
  ProcessResult r = sandbox_.run({"import", "telegraf", "etc/"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "telegraf.conf \xE2\x86\x92 layers/imported/telegraf.toml (2 instance(s))\n"
            "telegraf.d/cpu.conf \xE2\x86\x92 layers/imported/cpu.toml (3 instance(s))\n");
  EXPECT_EQ(read("layers/imported/cpu.toml"),
            "apiVersion = \"v1alpha1\"\n"
            "kind = \"Layer\"\n"
            "\n"
            "[metadata]\n"
            "name = \"imported-cpu\"\n"
            "owner = \"admins\"\n"
            "description = \"Imported from telegraf.d/cpu.conf\"\n"
            "\n"
            "[spec]\n"
            "precedence = 400\n"
            "agentKind = \"telegraf\"\n"
            "selector = {}\n"
            "\n"
            "[spec.instances]\n"
            "\"inputs.cpu.2\" = {}\n"
            "\"inputs.cpu.3\" = {}\n"
            "\n"
            "[spec.instances.\"inputs.cpu\".options]\n"
            "percpu = true\n");
  EXPECT_THAT(read("layers/imported/telegraf.toml"), HasSubstr("[spec.instances.\"settings.agent\".options]\n"));
}

TEST_F(ImportRun, OptionsReachEveryLayerAndJsonListsTheFiles) {
  write_telegraf_example();
  ProcessResult r = sandbox_.run({"-o", "json", "import", "telegraf", "etc", "--owner", "ops", "--precedence", "12",
                                  "--selector", "env=prod", "--prefix", "layers/tg/"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"instances\": [\n"
            "        \"outputs.file\",\n"
            "        \"settings.agent\"\n"
            "      ],\n"
            "      \"path\": \"layers/tg/telegraf.toml\",\n"
            "      \"source\": \"telegraf.conf\",\n"
            "      \"warnings\": []\n"
            "    },\n"
            "    {\n"
            "      \"instances\": [\n"
            "        \"inputs.cpu\",\n"
            "        \"inputs.cpu.2\",\n"
            "        \"inputs.cpu.3\"\n"
            "      ],\n"
            "      \"path\": \"layers/tg/cpu.toml\",\n"
            "      \"source\": \"telegraf.d/cpu.conf\",\n"
            "      \"warnings\": []\n"
            "    }\n"
            "  ]\n"
            "}\n");
  std::string layer = read("layers/tg/cpu.toml");
  EXPECT_THAT(layer, HasSubstr("owner = \"ops\"\n"));
  EXPECT_THAT(layer, HasSubstr("precedence = 12\n"));
  EXPECT_THAT(layer, HasSubstr("selector = { matchLabels = { env = \"prod\" } }\n"));
}

TEST_F(ImportRun, RefusedBeforeAnythingIsWritten) {
  write_telegraf_example();
  write("bad/a.conf", "[[inputs.cpu]]\n");
  write("bad/b.conf", "[[inputs.cpu]\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
  };
  const Case cases[] = {
      {{"import", "telegraf", "etc", "--prefix", ""}, 2, "error: --prefix \"\" is not a directory inside"},
      {{"import", "telegraf", "etc", "--prefix", "../x"}, 2, "error: --prefix \"../x\" is not a directory inside"},
      {{"import", "telegraf", "etc", "--prefix", "layers/../../qm-import-escape"},
       2,
       "error: --prefix \"layers/../../qm-import-escape\" is not a directory inside"},
      {{"import", "vector", "etc", "--prefix", "/tmp/x"}, 2, "error: --prefix \"/tmp/x\" is not a directory inside"},
      {{"import", "telegraf", "etc", "--selector", "a in ("}, 2, "error: invalid selector: "},
      {{"import", "telegraf", "bad"}, 1, "error: b.conf: not valid TOML: "},
      {{"import", "telegraf", "nothing"}, 1, "error: no *.conf files in "},
  };
  for (const auto& c : cases) {
    ProcessResult r = sandbox_.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << r.err;
    EXPECT_THAT(r.err, StartsWith(c.err_start)) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists("layers")) << c.args.back();
    EXPECT_FALSE(exists("../qm-import-escape")) << c.args.back();
  }
}

TEST_F(ImportRun, OutsideAWorkingCopyNothingIsRead) {
  fs::remove_all(sandbox_.file(".quillmarsh"));
  write_telegraf_example();
  // The working copy is looked for first, whatever else is wrong.
  const std::vector<std::vector<std::string>> cases = {
      {"import", "telegraf", "etc"},
      {"import", "telegraf", "etc", "--prefix", "../x"},
      {"import", "vector", "etc", "--prefix", "/tmp/x"},
      {"import", "telegraf", "etc", "--prefix", ""},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    ProcessResult r = sandbox_.run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: not in a working copy (run `quillctl spec pull` first)\n");
  }
}

TEST_F(ImportRun, ALinkInTheWayWritesNoFile) {
  write_telegraf_example();
  fs::create_directories(sandbox_.file("outside"));
  fs::create_directories(sandbox_.file("layers"));
  fs::create_symlink(sandbox_.file("outside"), sandbox_.file("layers/imported"));
  ProcessResult r = sandbox_.run({"import", "telegraf", "etc"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_empty(sandbox_.file("outside")));
}

TEST_F(ImportRun, VectorComponentDirectoriesBecomeOneLayer) {
  write("conf/sources/in.yaml", "type: file\ninclude:\n  - /var/log/app/*.log\n");
  write("conf/transforms/Parse.yaml", "type: remap\ninputs: in\nsource: . = parse_json!(.message)\n");
  write("conf/sinks/out.toml", "type = \"console\"\ninputs = [\"Parse\"]\nsince = 1979-05-27\nratio = nan\n");
  ProcessResult r = sandbox_.run({"import", "vector", "conf"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "conf.d \xE2\x86\x92 layers/imported/conf.toml (3 instance(s))\n"
            "  warning: transforms.Parse: renamed to parse (component ids are [a-z0-9_-]; quillmarsh* is reserved)\n"
            "  warning: : datetime 1979-05-27 is not supported; quote it as a string\n");
  std::string layer = read("layers/imported/conf.toml");
  // The check refused the date-time, so the plain text stands, with the
  // date-time written as one and the renamed id in every reference.
  EXPECT_THAT(layer, HasSubstr("since = 1979-05-27\n"));
  EXPECT_THAT(layer, HasSubstr("inputs = [\"parse\"]\n"));
  EXPECT_THAT(layer, ::testing::Not(HasSubstr("ratio")));
  EXPECT_THAT(layer, HasSubstr("[spec.instances.\"transforms.remap.parse\".options]\n"));
}

// The escapes of U+00A0 and U+0085 reach the layer as those characters, so
// the working copy stays readable.
TEST_F(ImportRun, VectorEscapesBecomeUtf8InTheLayer) {
  write("app.yaml", "sources:\n  in:\n    type: file\n    sep: \"a\\_b\\Nc\"\n");
  ProcessResult r = sandbox_.run({"import", "vector", "app.yaml"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(read("layers/imported/app.toml"), HasSubstr("sep = \"a\xC2\xA0"
                                                          "b\\u0085c\"\n"));
  ProcessResult status = sandbox_.run({"status"});
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr("layers/imported/app.toml"));
}

TEST_F(ImportRun, VectorFaultsWriteNothing) {
  std::string laughs = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char name = 'b'; name <= 'k'; ++name) {
    std::string prev(1, static_cast<char>(name - 1));
    laughs += std::string(1, name) + ": &" + name + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" +
              prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
  }
  write("laughs.yaml", laughs);
  write("big.json", "{\"sources\": {\"a\": {\"type\": \"stdin\", \"n\": 9223372036854775808}}}");
  write("nul.yaml", "sources:\n  a: {type: \"std\\0in\"}\n");
  struct Case {
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"laughs.yaml", "error: laughs.yaml: not valid YAML: aliases expand to more than"},
      {"big.json", "error: not representable as TOML: integer 9223372036854775808 is out of range\n"},
      {"nul.yaml", "error: nul.yaml: not valid YAML: a NUL character (U+0000) in a scalar at line 2 column 13\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = sandbox_.run({"import", "vector", c.input});
    EXPECT_EQ(r.exit_code, 1) << c.input;
    EXPECT_THAT(r.err, StartsWith(c.err)) << c.input;
    EXPECT_FALSE(exists("layers")) << c.input;
  }
}

TEST_F(ImportRun, PublishedConfigurationsImport) {
  const std::string data = std::string(QM_TEST_DATA) + "/import/";
  ProcessResult telegraf = sandbox_.run({"import", "telegraf", data + "telegraf/pihole-monitoring"});
  ASSERT_EQ(telegraf.exit_code, 0) << telegraf.err;
  EXPECT_THAT(telegraf.out, HasSubstr("telegraf.d/pihole.conf \xE2\x86\x92 layers/imported/pihole.toml"));
  ProcessResult vector = sandbox_.run({"import", "vector", data + "vector/namespacing"});
  ASSERT_EQ(vector.exit_code, 0) << vector.err;
  EXPECT_THAT(vector.out, HasSubstr("namespacing.d \xE2\x86\x92 layers/imported/namespacing.toml (5 instance(s))"));
  EXPECT_THAT(read("layers/imported/namespacing.toml"),
              HasSubstr("[spec.instances.\"sinks.aws_s3.s3_archives\".options]"));
}

}  // namespace
}  // namespace qm::test
