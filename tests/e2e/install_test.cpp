// The installed client: this build installed (stripped) into a fresh
// prefix, then run from there, with nothing of the build tree in reach.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/fake_service.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Where the dynamic loader found a library during a run, from the
// LD_DEBUG=files logs in `dir`: each "file=PATH" naming it, made canonical.
std::set<fs::path> opened_from(const std::string& dir, const std::string& library) {
  std::set<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::istringstream log(read_file_text(entry.path().string()));
    for (std::string line; std::getline(log, line);) {
      const size_t at = line.find("file=");
      if (at == std::string::npos) continue;
      const std::string path = line.substr(at + 5, line.find(' ', at) - at - 5);
      if (path.ends_with("/" + library)) paths.insert(fs::weakly_canonical(path));
    }
  }
  return paths;
}

TEST(Install, TheInstalledClientRunsFromItsPrefix) {
  Sandbox sandbox;
  const fs::path prefix = fs::path(sandbox.dir()) / "prefix";
  ProcessOptions install;
  install.env = sandbox.env();
  ProcessResult installed =
      run_process(QM_CMAKE_COMMAND, {"--install", QM_BUILD_DIR, "--prefix", prefix.string(), "--strip"}, install);
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;

  const fs::path bin = prefix / "bin" / "quillctl";
  for (const fs::path& file :
       {bin, prefix / "lib/quillctl/libquillctl-http.so", prefix / "lib/quillctl/libqm-js-engine.so"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  // Stripped: no section of debug information is named in the program.
  EXPECT_EQ(read_file_text(bin.string()).find(std::string(".debug_info\0", 12)), std::string::npos);

  // A remote command loads the HTTP engine from the prefix.
  FakeService service;
  service.route_json("GET", "/api/v1/hosts", 200,
                     R"({"items": [{"name": "web-1", "kind": "server", "owner": "web"}], "next_cursor": null})");
  ProcessOptions remote;
  remote.cwd = sandbox.dir();
  const std::string log = sandbox.file("remote");
  fs::create_directories(log);
  remote.env = sandbox.env({{"QUILLCTL_SERVER", service.url()},
                            {"QUILLCTL_TOKEN", "qmt_test"},
                            {"LD_DEBUG", "files"},
                            {"LD_DEBUG_OUTPUT", log + "/ld"}});
  ProcessResult hosts = run_process(bin.string(), {"hosts"}, remote);
  ASSERT_EQ(hosts.exit_code, 0) << hosts.err;
  EXPECT_EQ(hosts.out, "NAME   KIND    OWNER  LABELS  LAST SEEN\nweb-1  server  web    -       -\n");
  EXPECT_EQ(request_lines(service), std::vector<std::string>{"GET /api/v1/hosts?limit=1000"});
  EXPECT_EQ(opened_from(log, "libquillctl-http.so"),
            std::set<fs::path>{fs::weakly_canonical(prefix / "lib/quillctl/libquillctl-http.so")});

  // `journey import-chrome` checks the script it writes with the
  // JavaScript engine, also loaded from the prefix.
  const fs::path wc = fs::path(sandbox.dir()) / "wc";
  fs::create_directories(wc / ".quillmarsh");
  std::ofstream(wc / ".quillmarsh/base.json") << "{\n  \"revision\": 3\n}\n";
  std::ofstream(wc / "rec.json") << R"({"title": "Home", "steps": [
    {"type": "navigate", "url": "https://shop.example/"},
    {"type": "click", "selectors": [["aria/Basket"]]}]})";
  ProcessOptions local;
  local.cwd = wc.string();
  const std::string journey_log = sandbox.file("journey");
  fs::create_directories(journey_log);
  local.env = sandbox.env({{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", journey_log + "/ld"}});
  ProcessResult journey = run_process(bin.string(), {"journey", "import-chrome", "home", "rec.json"}, local);
  ASSERT_EQ(journey.exit_code, 0) << journey.err;
  EXPECT_THAT(journey.out, HasSubstr("wrote " + (wc / "journeys/home.toml").string() + "\n"));
  EXPECT_THAT(read_file_text((wc / "journeys/home.toml").string()), HasSubstr("name = \"home\""));
  EXPECT_EQ(opened_from(journey_log, "libqm-js-engine.so"),
            std::set<fs::path>{fs::weakly_canonical(prefix / "lib/quillctl/libqm-js-engine.so")});
}

}  // namespace
}  // namespace qm::test
