// telegraf-parse, vector-vrl and catalog through the binary, against the fake
// service, with a stand-in catalog module (tests/data/wasm/catalog_module.c).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/e2e_support.h"
#include "qm-core/json.h"
#include "qm-wasm/local_wasm_error.h"
#include "qm-wasm/sha256.h"
#include "support/fake_service.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kModule = read_file_text(std::string(QM_TEST_DATA) + "/wasm/catalog_module.wasm");
const std::string kDigest = wasm::key_hex(wasm::sha256(kModule));

FakeResponse answer(std::string body, std::string type = "application/json", int status = 200) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

class LocalToolsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path :
         {"/api/v1/catalog/telegraf/1.30.0/wasm/parsers", "/api/v1/catalog/telegraf/1.30.0/wasm/parsers-parquet",
          "/api/v1/catalog/vector/0.39.0/wasm/vrl"})
      service.route("GET", path, [](const RecordedRequest& request) {
        if (request.header("if-none-match") == "\"" + kDigest + "\"") return answer("", "text/plain", 304);
        return answer(kModule, "application/wasm");
      });
    write("p.toml", "[[inputs.file]]\ndata_format = \"json_v2\"\n");
    write("a.json", "{\"v\":1}");
    write("b.json", "{\"v\":1.5}");
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(sandbox.file(name)) << text; }

  ProcessResult run(const std::vector<std::string>& args, const std::string& server = "") {
    ProcessOptions options;
    options.env =
        sandbox.env({{"QUILLCTL_SERVER", server.empty() ? service.url() : server}, {"QUILLCTL_TOKEN", "qmt_test"}});
    options.cwd = sandbox.dir();
    return run_process(QUILLCTL_BIN, args, options);
  }

  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  fs::path wasm_dir() const { return fs::path(sandbox.file("cache")) / "quillctl" / "wasm"; }

  ProcessResult parse(const std::vector<std::string>& extra = {}, const std::string& server = "") {
    std::vector<std::string> args = {"telegraf-parse", "--version", "1.30.0", "--parser",
                                     "json_v2",        "--config",  "p.toml"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (extra.empty()) args.insert(args.end(), {"a.json", "b.json"});
    return run(args, server);
  }

  Sandbox sandbox;
  FakeService service;
};

const char kParsedText[] =
    "# a.json\n"
    "cpu,host=h1 v=1i,w=2.5 0\n"
    "cpu,host=h1 v=2i 0\n"
    "# b.json\n"
    "cpu v=1.5 0\n"
    "# warning: no tags\n"
    "# telegraf 1.30.0: 3 metric(s); tags: host; fields: v,w\n"
    "# type conflict: v is float,integer\n";

TEST_F(LocalToolsE2e, TheModuleIsFetchedOnceVerifiedAndCached) {
  ProcessResult first = parse();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, kParsedText);
  EXPECT_EQ(first.err, "");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_FALSE(service.requests()[0].has_header("if-none-match"));
  fs::path module = wasm_dir() / (kDigest + ".wasm");
  fs::path record = wasm_dir() / "telegraf-1.30.0-parsers.sha256";
  EXPECT_EQ(read_file_text(module), kModule);
  EXPECT_EQ(read_file_text(record), kDigest + "\n");
  EXPECT_EQ(fs::directory_iterator(wasm_dir() / "compiled") == fs::directory_iterator(), false);

  // The second run asks conditionally, gets 304 and changes no file.
  auto module_time = fs::last_write_time(module);
  auto record_time = fs::last_write_time(record);
  service.clear_requests();
  ProcessResult second = parse();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, kParsedText);
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].header("if-none-match"), "\"" + kDigest + "\"");
  EXPECT_EQ(fs::last_write_time(module), module_time);
  EXPECT_EQ(fs::last_write_time(record), record_time);

  // An edited module no longer matches its digest: fetched again, rewritten.
  std::ofstream(module, std::ios::binary) << "edited";
  service.clear_requests();
  ProcessResult third = parse();
  ASSERT_EQ(third.exit_code, 0) << third.err;
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_TRUE(service.requests()[0].has_header("if-none-match"));
  EXPECT_FALSE(service.requests()[1].has_header("if-none-match"));
  EXPECT_EQ(read_file_text(module), kModule);
}

TEST_F(LocalToolsE2e, OfflineTheCachedModuleRunsOnlyWhileItMatchesItsDigest) {
  ASSERT_EQ(parse().exit_code, 0);
  ProcessResult offline = parse({}, "http://127.0.0.1:1");
  ASSERT_EQ(offline.exit_code, 0) << offline.err;
  EXPECT_THAT(offline.err, StartsWith("offline ("));
  EXPECT_THAT(offline.err, HasSubstr("); using the cached module\n"));
  EXPECT_EQ(offline.out, kParsedText);

  fs::path module = wasm_dir() / (kDigest + ".wasm");
  std::string tampered = kModule;
  tampered[tampered.size() / 2] ^= 1;
  std::ofstream(module, std::ios::binary) << tampered;
  ProcessResult refused = parse({}, "http://127.0.0.1:1");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("error: cached module " + module.string() +
                                     " does not match its digest; connect to the service to fetch it again\n"));
  EXPECT_EQ(refused.out, "");

  // A record that is not a digest is no record: it never names a file.
  std::ofstream(wasm_dir() / "telegraf-1.30.0-parsers.sha256") << "../../../etc/passwd\n";
  ProcessResult no_cache = parse({}, "http://127.0.0.1:1");
  EXPECT_EQ(no_cache.exit_code, 1);
  EXPECT_THAT(no_cache.err, Not(HasSubstr("using the cached module")));
}

TEST_F(LocalToolsE2e, AMissingModuleIsTheServicesError) {
  ProcessResult r =
      run({"telegraf-parse", "--version", "9.9.9", "--parser", "json_v2", "--config", "p.toml", "a.json"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: 404 no route in the fake service (not_found)\n");
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/catalog/telegraf/9.9.9/wasm/parsers",
                                                 "GET /api/v1/catalog/telegraf/9.9.9/wasm/parsers"}));
}

TEST_F(LocalToolsE2e, ASecondTryThatSucceedsIsTheAnswer) {
  int sends = 0;
  service.route("GET", "/api/v1/catalog/telegraf/1.30.0/wasm/parsers", [&sends](const RecordedRequest&) {
    return ++sends == 1 ? answer(R"({"title":"Internal"})", "application/json", 500)
                        : answer(kModule, "application/wasm");
  });
  ProcessResult r = parse();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kParsedText);
  EXPECT_EQ(sends, 2);
}

TEST_F(LocalToolsE2e, AVersionWithASlashIsEncodedAndItsRecordNamedSafely) {
  service.route("GET", "/api/v1/catalog/telegraf/1.30.0%2Frc/wasm/parsers",
                [](const RecordedRequest&) { return answer(kModule, "application/wasm"); });
  ProcessResult r =
      run({"telegraf-parse", "--version", "1.30.0/rc", "--parser", "json_v2", "--config", "p.toml", "a.json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file_text(wasm_dir() / "telegraf-1.30.0_rc-parsers.sha256"), kDigest + "\n");
}

TEST_F(LocalToolsE2e, TheVersionComesFromTheAgentsSummary) {
  service.route_json("GET", "/api/v1/agents/summary", 200,
                     R"({"groups":[{"key":{"version":"1.29.4"},"count":5},{"key":{"version":"1.30.0"},"count":5},
                         {"key":{"version":""},"count":50},{"key":{},"count":90}]})");
  ProcessResult r = run({"telegraf-parse", "--parser", "json_v2", "--config", "p.toml", "a.json", "b.json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/agents/summary?kind=telegraf&group_by=version",
                                                 "GET /api/v1/catalog/telegraf/1.30.0/wasm/parsers"}));

  service.route_json("GET", "/api/v1/agents/summary", 200, R"({"groups":[{"key":{"version":""},"count":3}]})");
  ProcessResult none = run({"telegraf-parse", "--parser", "json_v2", "--config", "p.toml", "a.json"});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err, "error: no telegraf agents to take the version from; give --version\n");
}

TEST_F(LocalToolsE2e, ResultsSummaryJsonAndExitCodes) {
  ProcessResult failed = run(
      {"telegraf-parse", "--version", "1.30.0", "--parser", "fail-sample", "--config", "p.toml", "a.json", "b.json"});
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_THAT(failed.out, HasSubstr("cpu,host=h1 v=2i 0\n# error: cannot parse\n# b.json\n"));
  EXPECT_THAT(failed.out, HasSubstr("# telegraf 1.30.0: 3 metric(s)"));

  ProcessResult json = run({"-o", "json", "telegraf-parse", "--version", "1.30.0", "--parser", "json_v2", "--config",
                            "p.toml", "a.json", "b.json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["summary"], Json::parse(R"({"errors":0,"field_keys":["v","w"],"metrics":3,"tag_keys":["host"],
                                            "type_conflicts":{"v":["float","integer"]}})"));
  EXPECT_EQ(doc["abi"], 1);
  EXPECT_EQ(doc["telegraf_version"], "1.30.0");
  EXPECT_EQ(doc["results"][0]["error"], nullptr);
  EXPECT_EQ(doc["results"][1]["metrics"][0]["tags"], Json::object());
  EXPECT_FALSE(doc.contains("parsers"));
  EXPECT_THAT(json.out, StartsWith("{\n  \"abi\": 1,\n  \"results\": ["));

  service.clear_requests();
  ProcessResult parquet =
      run({"telegraf-parse", "--version", "1.30.0", "--parser", "parquet", "--config", "p.toml", "a.json"});
  EXPECT_EQ(parquet.exit_code, 0) << parquet.err;
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/catalog/telegraf/1.30.0/wasm/parsers-parquet"}));

  ProcessResult bad_time = parse({"--time", "nonsense", "a.json"});
  EXPECT_EQ(bad_time.exit_code, 1);
  EXPECT_EQ(bad_time.err, "error: invalid request: default_time nonsense: input contains invalid characters\n");

  ProcessResult rejected =
      run({"telegraf-parse", "--version", "1.30.0", "--parser", "reject", "--config", "p.toml", "a.json"});
  EXPECT_EQ(rejected.exit_code, 1);
  EXPECT_EQ(rejected.err, "error: unknown parser reject\n");
}

TEST_F(LocalToolsE2e, ABadInputCostsNoDownload) {
  ProcessResult r =
      run({"telegraf-parse", "--version", "1.30.0", "--parser", "json_v2", "--config", "p.toml", "missing.json"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, StartsWith("error: " + (fs::path(sandbox.dir()) / "missing.json").string() + ": "));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(LocalToolsE2e, VrlSendsSortedEventsAndReportsItsResults) {
  write("p.vrl", ".x = 1\n");
  write("events.json", "[1,{\"b\":1,\"a\":2}]");
  ProcessResult r =
      run({"vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "--time", "2024-05-01T12:00:00Z", "events.json"});
  EXPECT_EQ(r.exit_code, 3) << r.err;  // one event failed
  // The stand-in module shows the request it got as its diagnostics text.
  EXPECT_EQ(r.out,
            "{\"abi\":1,\"program\":\".x = 1\\n\",\"events\":[1,{\"a\":2,\"b\":1}],"
            "\"default_time\":\"2024-05-01T12:00:00Z\"}"
            "{\"a\":2,\"b\":1}\n"
            "# dropped (abort)\n"
            "# error: aborted\n"
            "# vector 0.39.0 (vrl 0.20.0): 2 event(s), 1 error(s)\n");

  write("lines.json", "{\"a\":1}\n\n{oops\n");
  service.clear_requests();
  ProcessResult bad = run({"vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "lines.json"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_THAT(bad.err, StartsWith("error: " + (fs::path(sandbox.dir()) / "lines.json").string() + ":3: "));
  EXPECT_TRUE(service.requests().empty());

  write("broken.vrl", "does not compile");
  write("none.json", "");
  ProcessResult not_compiled = run({"vector-vrl", "--version", "0.39.0", "--program", "broken.vrl", "none.json"});
  EXPECT_EQ(not_compiled.exit_code, 3) << not_compiled.err;
  EXPECT_THAT(not_compiled.out, HasSubstr("\"events\":[]"));
  EXPECT_THAT(not_compiled.out, ::testing::EndsWith("# vector 0.39.0 (vrl 0.20.0): 0 event(s), 0 error(s)\n"));

  ProcessResult json = run({"-o", "json", "vector-vrl", "--version", "0.39.0", "--program", "p.vrl", "events.json"});
  EXPECT_EQ(json.exit_code, 3);
  Json doc = Json::parse(json.out);
  EXPECT_EQ(doc["results"][1], Json::parse(R"({"dropped":true,"error":"aborted","event":2,"output":null})"));
  EXPECT_EQ(doc["compiled"], true);
}

TEST_F(LocalToolsE2e, CatalogTakesTheLatestBundle) {
  service.route_json(
      "GET", "/api/v1/catalog/bundles", 200,
      R"({"items":[{"agent_kind":"telegraf","version":"1.9.0"},{"agent_kind":"telegraf","version":"1.10.0"},
                         {"agent_kind":"vector","version":"9.0.0"},{"agent_kind":"telegraf","version":"1.2.0"}]})");
  service.route_json("GET", "/api/v1/catalog/telegraf/1.10.0/plugins", 200,
                     R"({"items":[{"name":"inputs.cpu","section":"inputs","description":"CPU usage"}]})");
  service.route_json("GET", "/api/v1/catalog/telegraf/1.10.0/plugins/inputs.cpu", 200,
                     R"({"name":"inputs.cpu","description":"CPU usage","options":[{"name":"percpu","type":"bool",
                         "default":true,"description":"per CPU"}],"sample":"[[inputs.cpu]]\n"})");
  ProcessResult search = run({"catalog", "search", "cpu", "--kind", "telegraf"});
  ASSERT_EQ(search.exit_code, 0) << search.err;
  EXPECT_EQ(search.out,
            "PLUGIN      SECTION  DESCRIPTION\n"
            "inputs.cpu  inputs   CPU usage\n");
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/catalog/bundles",
                                                 "GET /api/v1/catalog/telegraf/1.10.0/plugins?query=cpu"}));

  ProcessResult show = run({"catalog", "show", "telegraf", "inputs.cpu"});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  EXPECT_THAT(show.out, StartsWith("description:"));
  EXPECT_THAT(show.out, HasSubstr("OPTION  TYPE  DEFAULT  DESCRIPTION\npercpu  bool  yes      per CPU\n"));
  EXPECT_THAT(show.out, HasSubstr("\nsample:\n[[inputs.cpu]]\n"));

  ProcessResult json = run({"-o", "json", "catalog", "show", "telegraf", "inputs.cpu", "--version", "1.10.0"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(Json::parse(json.out)["options"][0]["name"], "percpu");

  ProcessResult none = run({"catalog", "search", "cpu", "--kind", "elastic-agent"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "error: no catalog bundle for elastic-agent\n");
}

TEST_F(LocalToolsE2e, WithoutTheEngineLibraryOnlyTheRunFailsAndNamesIt) {
  ASSERT_EQ(parse().exit_code, 0);
  // The program alone: neither engine library beside it.
  const std::string lonely = sandbox.file("quillctl");
  fs::copy_file(QUILLCTL_BIN, lonely);
  ProcessOptions options;
  options.env = sandbox.env({{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
  options.cwd = sandbox.dir();
  ProcessResult version = run_process(lonely, {"--version"}, options);
  EXPECT_EQ(version.exit_code, 0) << version.err;
  ProcessResult r = run_process(
      lonely, {"telegraf-parse", "--version", "1.30.0", "--parser", "json_v2", "--config", "p.toml", "a.json"},
      options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("error: compiling the module: cannot load the JavaScript and WebAssembly engine library "
                               "libqm-js-engine.so"));
}

}  // namespace
}  // namespace qm::test
