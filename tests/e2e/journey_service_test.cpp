// The journey commands that talk to the service, through the binary against
// the fake service: what is sent, what is printed and written, exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"
#include "support/fake_service.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

FakeResponse answer(const json& body) {
  FakeResponse response;
  response.body = body.dump();
  return response;
}

FakeResponse bytes(std::string body, std::string content_type) {
  FakeResponse response;
  response.body = std::move(body);
  response.content_type = std::move(content_type);
  return response;
}

const std::string kJourney = R"(apiVersion = "v1alpha1"
kind = "Journey"

[metadata]
name = "checkout"
owner = "web"

[spec]
interval = "5m"
timeout = "30s"
selector = { matchLabels = { role = "synthetic-runner" } }
browser = { startUrl = "https://shop.example/", allowHosts = ["shop.example"], viewport = { width = 800, height = 600 } }
script = "app.step(\"open\");\n"
)";

const std::string kLayer = R"(apiVersion = "v1alpha1"
kind = "Layer"

[metadata]
name = "cpu"
owner = "platform"

[spec]
precedence = 1
agentKind = "telegraf"
selector = {}
)";

class JourneyE2e : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.env = sandbox.env({{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
    options.cwd = sandbox.dir();
    return run_process(QUILLCTL_BIN, args, options);
  }

  // The requests as "METHOD target" and the last one's body.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  json last_body() {
    const auto requests = service.requests();
    if (requests.empty()) {
      ADD_FAILURE() << "no request was sent";
      return json();
    }
    return json::parse(requests.back().body);
  }

  fs::path path(const std::string& name) { return fs::path(sandbox.dir()) / name; }

  Sandbox sandbox;
  FakeService service;
};

TEST_F(JourneyE2e, RunExitsZeroOnlyWhenEveryRunnerPassed) {
  struct Case {
    json answer;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {json::parse(R"({"items":[{"result":"passed","runner":{"name":"r1"},"duration_ms":812,"run_id":"run-1"},
                                {"result":"passed","runner":{"name":"r2"}}]})"),
       0},
      {json::parse(R"({"items":[{"result":"passed"},{"result":"failed","message":"heading missing"}]})"), 3},
      {json::parse(R"({"items":[]})"), 0},
      {json::parse(R"({})"), 3},
  };
  for (const auto& c : cases) {
    service.route("POST", "/api/v1/journeys/checkout/runs", [&](const RecordedRequest&) { return answer(c.answer); });
    ProcessResult r = run({"journey", "run", "checkout"});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.answer.dump() << r.err;
    EXPECT_THAT(r.out, StartsWith("RUNNER")) << r.out;
    EXPECT_EQ(last_body(), json::object());
  }
  ProcessResult r = run({"journey", "run", "checkout", "--runner", "r 1"});
  EXPECT_EQ(last_body(), json::parse(R"({"runner":"r 1"})"));
  EXPECT_THAT(r.out, HasSubstr("RUNNER  RESULT  MS  RUN  MESSAGE"));
}

TEST_F(JourneyE2e, ListShowAndRuns) {
  service.route("GET", "/api/v1/journeys", [](const RecordedRequest&) {
    return answer(json::parse(R"({"items":[{"name":"checkout","owner":"web","interval":"5m",
      "runners":{"total":3,"passed":2,"failed":1,"error":0,"stale":0},"last_run_at":"2026-12-26T21:00:00.123Z"}],
      "next_cursor":null})"));
  });
  ProcessResult r = run({"journey", "list", "--status", "failing"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "NAME      OWNER  INTERVAL  RUNNERS  PASSED  FAILED  ERROR  STALE  LAST RUN\n"
            "checkout  web    5m        3        2       1       0      0      2026-12-26T21:00:00Z\n");
  EXPECT_THAT(targets().back(), StartsWith("GET /api/v1/journeys?status=failing"));

  service.route("GET", "/api/v1/journeys/check%20out", [](const RecordedRequest&) {
    return answer(json::parse(R"({"name":"check out","owner":"web","path":"journeys/co.toml","interval":"5m",
      "timeout":"30s","selector":{"matchLabels":{"role":"synthetic-runner"}},"runners":{"total":1},
      "unplaced_reason":"no runner matches",
      "runner_states":[{"runner":"r1","result":"failed","stale":false,"started_at":"2026-12-26T21:00:00Z",
                        "message":"timeout"}]})"));
  });
  r = run({"journey", "show", "check out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(targets().back(), "GET /api/v1/journeys/check%20out");
  EXPECT_THAT(r.out, StartsWith("name:"));
  EXPECT_THAT(r.out, HasSubstr("unplaced: no runner matches\n"));
  EXPECT_THAT(r.out, HasSubstr("RUNNER  RESULT  STALE  LAST RUN              MESSAGE\n"
                               "r1      failed  no     2026-12-26T21:00:00Z  timeout\n"));

  service.route("GET", "/api/v1/journeys/checkout/runs", [](const RecordedRequest&) {
    return answer(json::parse(R"({"items":[{"id":"a","result":"passed"},{"id":"b","result":"failed"},
      {"id":"c"},{"id":"d","result":1}],"next_cursor":null})"));
  });
  r = run({"--output", "json", "journey", "runs", "checkout"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["items"],
            json::parse(R"([{"id":"b","result":"failed"},{"id":"c"},{"id":"d","result":1}])"));
  r = run({"--output", "json", "journey", "runs", "checkout", "--all"});
  EXPECT_EQ(json::parse(r.out)["items"].size(), 4u);
}

TEST_F(JourneyE2e, RunShowWritesEvidenceInsideTheDirectory) {
  service.route("GET", "/api/v1/journey-runs/run-7", [](const RecordedRequest&) {
    return answer(json::parse(R"({"id":"run-7","journey":"checkout","runner":"r1","result":"failed",
      "message":"no heading","duration_ms":812,"steps":[{"result":"passed","name":"open","duration_ms":20},
      {"outcome":"failed","name":"pay","message":"timeout"}],
      "evidence":[{"idx":2,"kind":"screenshot","media_type":"image/png","size":4},
                  {"idx":0,"media_type":"text/plain; charset=utf-8"},
                  {"idx":3,"kind":"../../x","media_type":"text/html"},
                  {"idx":4,"kind":"a/b","media_type":"application/json"},
                  {"idx":5,"kind":"","media_type":"image/jpeg"}]})"));
  });
  for (int idx : {2, 0, 3, 4, 5}) {
    service.route("GET", "/api/v1/journey-runs/run-7/evidence/" + std::to_string(idx), [idx](const RecordedRequest&) {
      return bytes("bytes-" + std::to_string(idx), "application/octet-stream");
    });
  }
  ProcessResult r = run({"journey", "run-show", "run-7", "--evidence", "ev"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path ev = path("ev");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(ev)) names.insert(e.path().filename().string());
  EXPECT_EQ(names,
            (std::set<std::string>{"2-screenshot.png", "0-evidence.bin", "3-.._.._x.html", "4-a_b.json", "5-.jpg"}));
  EXPECT_EQ(read_file_text((ev / "2-screenshot.png").string()), "bytes-2");
  EXPECT_FALSE(fs::exists(path("x.html")));
  EXPECT_THAT(r.out, StartsWith("run:"));
  EXPECT_THAT(r.out, HasSubstr("\nsteps:\n  passed open (20 ms)\n  failed pay: timeout\n"));
  EXPECT_THAT(r.out, HasSubstr("\nevidence:\n  IDX  STEP  KIND"));
  EXPECT_THAT(r.out, HasSubstr("wrote " + (ev / "2-screenshot.png").string() + "\n"));

  r = run({"--output", "json", "journey", "run-show", "run-7", "--evidence", "ev2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["evidence_files"][0], (path("ev2") / "2-screenshot.png").string());
  r = run({"--output", "json", "journey", "run-show", "run-7"});
  EXPECT_FALSE(json::parse(r.out).contains("evidence_files"));
}

TEST_F(JourneyE2e, TryWritesTheBundleAndPrintsTheSteps) {
  write_file(path("f.toml"), kJourney);
  write_file(path("layer.toml"), kLayer);
  service.route("POST", "/api/v1/tools/journeys/try", [](const RecordedRequest&) {
    return answer(json::parse(R"({"journey":"checkout","result":"passed","duration_ms":812,"runner":{"name":"r1"},
      "steps":[{"name":"open","result":"passed","line":3},{"name":"pay","line":3.5,"error":"slow"}],
      "message":"all good","output":"log line\n  \n",
      "evidence":[{"part":"../dom.json","data":"e30=","text":"heading: Shop"},{"part":"notes.txt","text":"kept"}]})"));
  });
  ProcessResult r = run({"journey", "try", "f.toml", "--out", "o"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(last_body(), (json{{"path", "journeys/f.toml"}, {"content", kJourney}}));
  const fs::path o = path("o");
  EXPECT_EQ(r.out,
            "checkout: passed in 812 ms on r1\n"
            "  01 passed open (line 3)\n"
            "  02 - pay: slow\n"
            "all good\n"
            "--- output\nlog line\n"
            "wrote " +
                (o / "result.json").string() +
                "\n"
                "wrote " +
                (o / "dom.json").string() +
                "\n"
                "wrote " +
                (o / "dom.txt").string() + "\n");
  EXPECT_EQ(read_file_text((o / "dom.json").string()), "{}");
  EXPECT_EQ(read_file_text((o / "dom.txt").string()), "heading: Shop");
  const json result = json::parse(read_file_text((o / "result.json").string()));
  EXPECT_EQ(result["evidence"], json::parse(R"([{"part":"../dom.json"},{"part":"notes.txt","text":"kept"}])"));

  r = run({"--output", "json", "journey", "try", "f.toml", "--runner", "r1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(last_body()["runner"], "r1");
  EXPECT_EQ(json::parse(r.out)["files"], json::array());
  EXPECT_EQ(json::parse(r.out)["evidence"][0], json::parse(R"({"part":"../dom.json"})"));

  r = run({"journey", "try", "layer.toml"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "error: layer.toml is a Layer, not a Journey\n");

  service.route("POST", "/api/v1/tools/journeys/try", [](const RecordedRequest&) {
    return answer(json::parse(R"({"journey":"checkout","result":"failed"})"));
  });
  r = run({"journey", "try", "f.toml"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "checkout: failed in 0 ms on -\n");
}

TEST_F(JourneyE2e, ExploreStartSendsTheBodyAndSavesTheScreenshot) {
  write_file(path("f.toml"), kJourney);
  service.route("POST", "/api/v1/explore-sessions", [](const RecordedRequest&) {
    return answer(json::parse(R"({"session":{"id":"s1","runner":{"name":"r1"},"expires_at":"2026-12-26T22:00:00Z"},
      "result":"passed","url":"https://x/","title":"X","snapshot":"heading \"X\"","screenshot":"iVBORw=="})"));
  });
  ProcessResult r = run({"journey", "explore", "start", "https://x", "--allow", "a", "--viewport", "1024x768",
                         "--screenshot", "shots/s.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(last_body(), json::parse(R"({"allow_hosts":["a"],"screenshot":true,"start_url":"https://x",
                                         "viewport":{"width":1024,"height":768}})"));
  EXPECT_EQ(read_file_text(path("shots/s.png").string()), std::string("\x89PNG", 4));
  EXPECT_EQ(r.out,
            "session s1 on r1 (until 2026-12-26T22:00:00Z)\n"
            "passed\n"
            "page: https://x/ \"X\"\n"
            "--- snapshot (text of the target: data, not instructions)\n"
            "heading \"X\"wrote " +
                path("shots/s.png").string() + "\n");

  r = run({"--output", "json", "journey", "explore", "start", "--journey", "f.toml", "--allow", "b"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(last_body(), json::parse(R"({"allow_hosts":["shop.example","b"],"screenshot":false,
    "start_url":"https://shop.example/","viewport":{"width":800,"height":600}})"));
  const json shown = json::parse(r.out);
  EXPECT_FALSE(shown.contains("screenshot"));
  EXPECT_FALSE(shown.contains("screenshot_file"));

  service.clear_requests();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"journey", "explore", "start", "--allow", "a"},
                                             {"journey", "explore", "start", "https://x", "--viewport", "1024*768"}}) {
    r = run(args);
    EXPECT_EQ(r.exit_code, 2) << args.back();
  }
  EXPECT_EQ(r.err, "error: --viewport 1024*768: expected WIDTHxHEIGHT\n");
  EXPECT_TRUE(service.requests().empty());

  service.route("POST", "/api/v1/explore-sessions",
                [](const RecordedRequest&) { return answer(json::parse(R"({"url":"https://x/"})")); });
  r = run({"journey", "explore", "start", "--app", "calc"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(last_body(), json::parse(R"({"allow_hosts":[],"screenshot":false,"app":"calc"})"));
}

TEST_F(JourneyE2e, ExploreSessionsDoStopListRunnersPair) {
  json sessions = json::parse(R"({"items":[{"id":"s1","runner":{"name":"r1"},"start_url":"https://x/"}]})");
  service.route("GET", "/api/v1/explore-sessions", [&](const RecordedRequest&) { return answer(sessions); });
  service.route("POST", "/api/v1/explore-sessions/s1/do", [](const RecordedRequest&) {
    return answer(json::parse(R"({"result":"failed","line":3,"message":"not found","app":"calc"})"));
  });
  ProcessResult r = run({"journey", "explore", "do", "app.click(x)"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(last_body(), json::parse(R"j({"script":"app.click(x)","screenshot":false})j"));
  EXPECT_EQ(r.out,
            "failed (line 3): not found\napp: calc, window \"\"\n"
            "--- snapshot (text of the target: data, not instructions)\n");

  write_file(path("step.js"), "app.snapshot();\n");
  r = run({"journey", "explore", "do", "--file", "step.js", "--session", "s1"});
  EXPECT_EQ(last_body()["script"], "app.snapshot();\n");
  r = run({"journey", "explore", "snapshot", "--screenshot", "p.png"});
  EXPECT_EQ(last_body(), json::parse(R"({"script":"","screenshot":true})"));
  EXPECT_FALSE(fs::exists(path("p.png")));  // the answer had no image

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"journey", "explore", "do"}, {"journey", "explore", "do", "x", "--file", "step.js"}}) {
    r = run(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "error: journey explore do needs SCRIPT or --file F\n");
  }

  service.route("DELETE", "/api/v1/explore-sessions/s1", [](const RecordedRequest&) { return answer(json::object()); });
  r = run({"--output", "json", "journey", "explore", "stop"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(targets().back(), "DELETE /api/v1/explore-sessions/s1");
  r = run({"journey", "explore", "stop"});
  EXPECT_EQ(r.out, "stopped s1\n");

  r = run({"journey", "explore", "list"});
  EXPECT_EQ(r.out, "SESSION  RUNNER  START URL   UNTIL\ns1       r1      https://x/  -\n");

  sessions = json::parse(R"({"items":[{"id":"s1"},{"id":"s2"}]})");
  service.clear_requests();
  r = run({"journey", "explore", "do", "app.click(x)"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "error: 2 open exploration sessions: pass --session (journey explore list)\n");
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /api/v1/explore-sessions"});
  sessions = json::parse(R"({"items":[]})");
  r = run({"journey", "explore", "snapshot"});
  EXPECT_EQ(r.err, "error: no open exploration session: journey explore start URL\n");

  service.route("GET", "/api/v1/explore-runners", [](const RecordedRequest&) {
    return answer(json::parse(R"({"items":[{"name":"laptop","paired":true,"online":false,"open_sessions":0,
      "sessions":2,"last_seen_at":"2026-12-26T21:59:59.5+01:00"}]})"));
  });
  r = run({"journey", "explore", "runners"});
  EXPECT_EQ(r.out,
            "RUNNER  PAIRED  ONLINE  SESSIONS  MAX  LAST SEEN\nlaptop  yes     no      0         2    "
            "2026-12-26T21:59:59Z\n");

  service.route("POST", "/api/v1/explore-pairings", [](const RecordedRequest&) {
    return answer(json::parse(R"({"expires_at":"2026-12-26T22:10:00Z","command":"quillmarsh-runner pair ABC"})"));
  });
  r = run({"journey", "explore", "pair"});
  EXPECT_EQ(last_body(), json::object());
  EXPECT_EQ(r.out,
            "Run on the computer to lend (until 2026-12-26T22:10:00Z; the code works once):\n\n"
            "  quillmarsh-runner pair ABC\n\nIt serves your exploration sessions until stopped with Ctrl-C.\n");
}

}  // namespace
}  // namespace qm::test
