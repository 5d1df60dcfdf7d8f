// `journey import-chrome` through the binary: where the Journey file lands,
// what is printed, and the refusals. No service is involved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

const std::string kLogin = R"({"title":"Shop login","steps":[
  {"type":"navigate","url":"https://shop.example/login"},
  {"type":"change","selectors":[["aria/Email"],["#email"]],"value":"jane@shop.example"},
  {"type":"change","selectors":[["aria/Password"]],"value":"hunter2"},
  {"type":"change","selectors":[["#promo"]],"value":"SPRING"}]})";

class JourneyImportE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root / ".quillmarsh/base.json", "{\n  \"revision\": 3\n}\n");
    fs::create_directories(sub);
    write_file(sub / "rec.json", kLogin);
  }

  ProcessResult run(const std::vector<std::string>& args, const fs::path& cwd) {
    ProcessOptions options;
    options.env = sandbox.env();
    options.cwd = cwd.string();
    return run_process(QUILLCTL_BIN, args, options);
  }

  Sandbox sandbox;
  fs::path root = fs::path(sandbox.dir()) / "wc";
  fs::path sub = root / "web" / "flows";
};

TEST_F(JourneyImportE2e, WritesBelowTheWorkingCopyRootFromASubdirectory) {
  ProcessResult r = run({"journey", "import-chrome", "checkout", "rec.json"}, sub);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path file = root / "journeys" / "checkout.toml";
  EXPECT_EQ(r.out,
            "wrote " + file.string() +
                "\n"
                "dropped 1 password value(s): use secret references\n"
                "warning: metadata.owner is unowned: set the owning team\n"
                "warning: step 3: password value dropped; the script fills app.secret(\"password\")\n"
                "warning: the recording has no assertions: a waitFor on the last page's main heading was "
                "added; name it and add assertions\n"
                "warning: allowHosts lists the recorded pages' hosts (shop.example): add the hosts their "
                "scripts, styles and APIs load from; a run lists the requests it blocked in its output\n"
                "warning: selector defaults to matchLabels role=synthetic-runner: adjust it to the runners "
                "that should run this journey\n"
                "warning: line 5: typed value (17 characters) for { name: \"Email\" } is a literal in the "
                "spec\n"
                "warning: line 8: typed value (6 characters) for { css: \"#promo\" } is a literal in the spec\n");
  EXPECT_EQ(r.err, "");
  const std::string content = read_file_text(file.string());
  EXPECT_THAT(content, HasSubstr("name = \"checkout\""));
  EXPECT_THAT(content, HasSubstr("app.fill({ name: \"Password\" }, app.secret(\"password\"));"));
  EXPECT_EQ(content.find("hunter2"), std::string::npos);
  EXPECT_FALSE(fs::exists(sub / "journeys"));

  // A second run replaces the file without asking.
  write_file(sub / "rec.json", R"({"steps":[{"type":"navigate","url":"https://other.example/"}]})");
  r = run({"journey", "import-chrome", "checkout", "rec.json", "--owner", "web-team", "--interval", "10m", "--selector",
           "zone in (eu),!decommissioned"},
          sub);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("wrote " + file.string() + "\nwarning: the recording has no assertions"));
  const std::string second = read_file_text(file.string());
  EXPECT_THAT(second, HasSubstr("owner = \"web-team\""));
  EXPECT_THAT(second, HasSubstr("interval = \"10m\""));
  EXPECT_THAT(second, HasSubstr("other.example"));
  EXPECT_THAT(second, HasSubstr("decommissioned"));
  EXPECT_EQ(second.find("shop.example"), std::string::npos);
}

TEST_F(JourneyImportE2e, JsonModeAndOutsideAWorkingCopy) {
  const fs::path elsewhere = fs::path(sandbox.dir()) / "loose";
  write_file(elsewhere / "rec.json", kLogin);
  ProcessResult r = run({"--output", "json", "journey", "import-chrome", "checkout", "rec.json"}, elsewhere);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["path"], "journeys/checkout.toml");
  EXPECT_EQ(doc["file"], (elsewhere / "journeys/checkout.toml").string());
  EXPECT_EQ(doc["dropped_passwords"], 1);
  EXPECT_EQ(doc["typed_values"], nlohmann::json::parse(R"([{"length":17,"line":5,"selector":"{ name: \"Email\" }"},
                                                          {"length":6,"line":8,"selector":"{ css: \"#promo\" }"}])"));
  EXPECT_EQ(doc["warnings"][0], "metadata.owner is unowned: set the owning team");
  EXPECT_EQ(doc["warnings"].size(), 7u);
  EXPECT_TRUE(fs::exists(elsewhere / "journeys/checkout.toml"));
}

TEST_F(JourneyImportE2e, Refusals) {
  write_file(sub / "bad.json", "{\"steps\": [1,}");
  write_file(sub / "nosteps.json", "{\"title\": \"x\"}");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {{"journey", "import-chrome", "checkout", "missing.json"}, 1, "error: " + (sub / "missing.json").string() + ": "},
      {{"journey", "import-chrome", "checkout", "bad.json"}, 1, "error: bad.json: "},
      {{"journey", "import-chrome", "checkout", "rec.json", "--selector", "a in ("}, 2, "error: invalid selector: "},
      {{"journey", "import-chrome", "Web Shop", "rec.json"},
       1,
       "error: invalid journey: invalid journey name \"Web Shop\"\n"},
      {{"journey", "import-chrome", "checkout", "nosteps.json"}, 1, "error: invalid recording: no steps\n"},
      {{"journey", "import-chrome", "checkout", "rec.json", "--owner", "Web Team"}, 1, "error: invalid journey: "},
  };
  for (const auto& c : cases) {
    ProcessResult r = run(c.args, sub);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[3] << ": " << r.err;
    EXPECT_THAT(r.err, StartsWith(c.err_start)) << c.args[3];
    EXPECT_EQ(r.out, "") << c.args[3];
  }
  EXPECT_FALSE(fs::exists(root / "journeys"));
}

TEST_F(JourneyImportE2e, NeverWritesThroughASymbolicLink) {
  const fs::path outside = fs::path(sandbox.dir()) / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root / "journeys");
  ProcessResult r = run({"journey", "import-chrome", "checkout", "rec.json"}, sub);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, StartsWith("error: "));
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace qm::test
