// The entry routine in process: environment settings, the dispatcher frame,
// the failure reports and exit codes, and whole invocations through the real
// transport against a loopback fake service with test-only command bodies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "qm-commands/api.h"
#include "qm-commands/cmds/commands.h"
#include "qm-commands/cmds/core.h"
#include "qm-commands/cmds/dispatch.h"
#include "qm-commands/cmds/fleet.h"
#include "qm-commands/command_table.h"
#include "qm-commands/registry.h"
#include "quillctl/entry.h"
#include "quillctl/entry_test_support.h"
#include "quillctl/registry_document.h"
#include "quillctl/scratch.h"
#include "support/fake_service.h"
#include "support/tls_fixtures.h"

namespace qm {
namespace {

using test::CapturedIo;
using test::env_of;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// --- Registry documents ---

// The program prints the documents the build wrote; a stale one (a table
// changed, the generated source not rewritten) would differ from the table's.
TEST(PrebuiltRegistry, IsWhatTheCommandTableGives) {
  for (bool assistant : {false, true}) {
    auto computed = registry_document_text(assistant);
    ASSERT_TRUE(computed.ok());
    EXPECT_TRUE(prebuilt_registry_document(assistant) == *computed) << "assistant: " << assistant;
  }
  CommandContext ctx = command_context(ProcessIo{}, EnvSettings{}, Global{});
  EXPECT_EQ(ctx.prebuilt_registry, &prebuilt_registry_document);
}

// --- Environment ---

TEST(EnvOverrides, TakesEachVariableOnlyWhenSetAndNotEmpty) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<std::string> server;
    std::optional<std::string> token;
    std::optional<std::string> ca_cert;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt, std::nullopt},
      {{{"QUILLCTL_SERVER", ""}, {"QUILLCTL_TOKEN", ""}, {"QUILLCTL_CA_CERT", ""}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      // Nothing is trimmed.
      {{{"QUILLCTL_SERVER", " https://q.example/ "}, {"QUILLCTL_TOKEN", "qmt_x "}, {"QUILLCTL_CA_CERT", "ca.pem"}},
       " https://q.example/ ",
       "qmt_x ",
       "ca.pem"},
      // Server and token must be UTF-8; a CA path may hold any bytes.
      {{{"QUILLCTL_SERVER", "https://\xff"}, {"QUILLCTL_TOKEN", "qmt_\xfe"}, {"QUILLCTL_CA_CERT", "c\xff.pem"}},
       std::nullopt,
       std::nullopt,
       "c\xff.pem"},
  };
  for (const auto& c : cases) {
    EnvSettings env = env_overrides(env_of(c.vars));
    EXPECT_EQ(env.server, c.server);
    EXPECT_EQ(env.token, c.token);
    EXPECT_EQ(env.ca_cert ? std::optional<std::string>(env.ca_cert->string()) : std::nullopt, c.ca_cert);
    EXPECT_EQ(env.poll_interval, std::chrono::milliseconds(2000));
  }
}

TEST(EnvOverrides, LocatesTheContextsFileAndCache) {
  EnvSettings env = env_overrides(env_of({{"HOME", "/home/ann"}, {"QUILLCTL_CONFIG", "/etc/q.toml"}}));
  EXPECT_EQ(env.config_path, "/etc/q.toml");
  EXPECT_EQ(env.cache_dir, "/home/ann/.cache/quillctl");
}

// --- The dispatcher frame ---

// The command table of a build whose `status` runs `body`: tests hand these
// rows to the parser and the dispatcher instead of the build's own.
class StatusBody {
 public:
  using Body = std::function<Result<uint8_t>(CommandContext&)>;

  explicit StatusBody(Body body) : rows_(command_rows().begin(), command_rows().end()) {
    current() = std::move(body);
    for (auto& row : rows_) {
      if (row.path == "status") row.run = CommandRun{call};
    }
  }
  ~StatusBody() { current() = nullptr; }
  StatusBody(const StatusBody&) = delete;
  StatusBody& operator=(const StatusBody&) = delete;

  std::span<const CommandRow> rows() const { return rows_; }
  const CommandRow& status() const { return *find_command_row("status", rows_); }

 private:
  static Body& current() {
    static Body body;
    return body;
  }
  static Result<uint8_t> call(const CommandOptions&, CommandContext& ctx) { return current()(ctx); }

  std::vector<CommandRow> rows_;
};

CommandContext memory_context(CapturedIo& io) {
  CommandContext ctx;
  ctx.out = std::make_unique<test::SinkWriter>(io.out);
  ctx.err = std::make_unique<test::SinkWriter>(io.err);
  ctx.input = std::make_unique<StringReader>("");
  ctx.clock = &io.clock;
  return ctx;
}

// A contexts file that notes what it was asked to do.
class NotingContexts : public ContextsFile {
 public:
  Status login(const LoginArgs& args, CommandContext&) const override {
    calls.push_back("login " + args.server);
    return ok_status();
  }
  Status list(CommandContext&) const override {
    calls.push_back("list");
    return ok_status();
  }
  Status use(const context_cmd::Use& args, CommandContext&) const override {
    calls.push_back("use " + args.name);
    return Error::msg("no context " + args.name);
  }
  mutable std::vector<std::string> calls;
};

TEST(Dispatch, LoginAndContextRunOnTheContextsFileTheyAreHanded) {
  const std::vector<std::pair<const char*, CommandOptions>> commands = {
      {"login", LoginArgs{"https://q.example", std::nullopt, std::nullopt}},
      {"context list", CommandOptions()},
      {"context use", context_cmd::Use{"b"}}};
  CapturedIo io;
  CommandContext ctx = memory_context(io);
  for (const auto& [path, options] : commands) {
    EXPECT_TRUE(find_command_row(path)->before_context) << path;
    // Without a contexts file they fail plainly, never with a silent success.
    auto result = dispatch_command(*find_command_row(path), options, ctx);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error().display_alternate(), "the contexts file is not available here");
  }
  NotingContexts contexts;
  ctx.contexts = &contexts;
  EXPECT_EQ(execute_command(*find_command_row("login"), commands[0].second, ctx), 0);
  EXPECT_EQ(execute_command(*find_command_row("context list"), commands[1].second, ctx), 0);
  // Their failures are reported like every command's.
  EXPECT_EQ(execute_command(*find_command_row("context use"), commands[2].second, ctx), 1);
  EXPECT_EQ(contexts.calls, (std::vector<std::string>{"login https://q.example", "list", "use b"}));
  EXPECT_EQ(*io.err, "error: no context b\n");
  EXPECT_EQ(*io.out, "");
  EXPECT_FALSE(find_command_row("status")->before_context);
}

TEST(Dispatch, ACommandWithoutItsBodyFailsNamingIt) {
  CapturedIo io;
  CommandContext ctx = memory_context(io);
  // Every command of this build has its body; rows without one are made here.
  CommandRow releases = *find_command_row("releases");
  CommandRow placements = *find_command_row("placements");
  releases.run = {};
  placements.run = {};
  auto status = dispatch_command(releases, CommandOptions(), ctx);
  ASSERT_FALSE(status.ok());
  EXPECT_FALSE(status.error().is<UsageError>());
  EXPECT_EQ(status.error().display_alternate(), "the `releases` command is not available in this build");
  EXPECT_EQ(execute_command(placements, CommandOptions(), ctx), 1);
  EXPECT_EQ(*io.err, "error: the `placements` command is not available in this build\n");
  EXPECT_EQ(*io.out, "");
}

TEST(Dispatch, RunsTheCommandsBody) {
  CapturedIo io;
  CommandContext ctx = memory_context(io);
  auto result = dispatch_command(*find_command_row("commands"), CommandsArgs{}, ctx);
  ASSERT_TRUE(result.ok()) << result.error().display_alternate();
  EXPECT_EQ(*result, 0);
  EXPECT_THAT(*io.out, StartsWith("COMMAND "));
}

TEST(HostLabel, TheLabelsAreCheckedBeforeTheCommandGoesFurther) {
  CapturedIo io;
  // No transport: a label text that is refused must end the command first.
  CommandContext ctx = memory_context(io);
  EXPECT_EQ(execute_command(*find_command_row("host label"),
                            CommandOptions(host_cmd::Label{"web1", {"env=prod", "bad"}}), ctx),
            2);
  EXPECT_EQ(*io.err, "error: expected KEY=VALUE or KEY-, got bad\n");
  EXPECT_EQ(*io.out, "");
}

// --- Failure reports and exit codes of a command ---

ApiError api_error_with(uint16_t status, std::string body_text) {
  ApiResponse response;
  response.status = status;
  response.body = std::move(body_text);
  return response_body_value(response);
}

TEST(ExecuteCommand, ReportsAndMapsTheFailure) {
  struct Case {
    std::string name;
    std::function<Result<uint8_t>()> body;
    bool json;
    uint8_t code;
    std::string out;
    std::string err;
  };
  const std::string conflict = R"({"title":"Conflict","code":"stale_base"})";
  const std::vector<Case> cases = {
      {"success keeps the command's code", [] { return Result<uint8_t>(uint8_t{3}); }, false, 3, "", ""},
      {"409 hides the context messages",
       [&] { return Result<uint8_t>(api_error(api_error_with(409, conflict)).context("submitting")); }, false, 3, "",
       "error: 409 Conflict (stale_base)\n"},
      {"json mode prints the body first", [&] { return Result<uint8_t>(api_error(api_error_with(409, conflict))); },
       true, 3, "{\n  \"code\": \"stale_base\",\n  \"title\": \"Conflict\"\n}\n", "error: 409 Conflict (stale_base)\n"},
      {"an empty body is the empty JSON string", [] { return Result<uint8_t>(api_error(api_error_with(422, ""))); },
       true, 3, "\"\"\n", "error: 422 HTTP 422\n"},
      {"500 exits 1", [] { return Result<uint8_t>(api_error(api_error_with(500, "boom"))); }, false, 1, "",
       "error: 500 boom\n"},
      {"a usage error wins over an API error",
       [&] { return Result<uint8_t>(api_error(api_error_with(422, conflict)).context_kind(UsageError("bad"))); }, false,
       2, "", "error: 422 Conflict (stale_base)\n"},
      {"other errors show the whole chain", [] { return Result<uint8_t>(Error::io(2).context("reading a.toml")); },
       false, 1, "", "error: reading a.toml: No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedIo io;
    CommandContext ctx = memory_context(io);
    ctx.json = c.json;
    StatusBody body([&](CommandContext&) { return c.body(); });
    EXPECT_EQ(execute_command(body.status(), CommandOptions(), ctx), c.code);
    EXPECT_EQ(*io.out, c.out);
    EXPECT_EQ(*io.err, c.err);
  }
}

// --- Whole invocations in process ---

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scoped_env_.unset("QUILLCTL_CONTEXT");
    test::unset_proxies(scoped_env_);
    config_ = dir_.file("config.toml");
  }

  void write_config(const std::string& text) { test::write_text_file(config_, text); }

  // A contexts file with contexts "a" (current) and "b", both on the fake.
  void write_two_contexts() {
    write_config("current = \"a\"\n\n[contexts.a]\nserver = \"" + service_.url() + "/a\"\ntoken = \"qmt_a\"\n\n" +
                 "[contexts.b]\nserver = \"" + service_.url() + "/b\"\ntoken = \"qmt_b\"\n");
  }

  uint8_t run(const std::vector<std::string>& args, std::map<std::string, std::string> vars = {}) {
    vars.emplace("QUILLCTL_CONFIG", config_);
    vars.emplace("XDG_CACHE_HOME", dir_.file("cache"));
    io_.out->clear();
    io_.err->clear();
    return run_cli(args, io_.make(), env_overrides(env_of(std::move(vars))), rows_);
  }

  test::TempDir dir_;
  test::ScopedEnv scoped_env_;
  std::string config_;
  test::FakeService service_;
  CapturedIo io_;
  // The commands `run` parses and dispatches.
  std::span<const CommandRow> rows_ = command_rows();
};

// A `status` body that asks the service for its hosts.
Result<uint8_t> fetch_hosts(CommandContext& ctx) {
  QM_TRY(api_get(ctx, "/api/v1/hosts"));
  return uint8_t{0};
}

constexpr const char* kInvalidSpec = R"({
  "title": "Unprocessable Entity",
  "detail": "the spec does not validate",
  "code": "invalid_spec",
  "diagnostics": [
    {"level": "spec", "severity": "error", "code": "E100", "message": "unknown key",
     "file": "layers/base.toml", "line": 3, "path": "spec.inputs"},
    {"level": "schema", "severity": "warning", "code": "W7", "message": "deprecated option"}
  ]
})";

TEST_F(EntryTest, AnApiErrorWithDiagnosticsExits3) {
  write_two_contexts();
  service_.route_json("GET", "/a/api/v1/hosts", 422, kInvalidSpec);
  StatusBody body(fetch_hosts);
  rows_ = body.rows();

  EXPECT_EQ(run({"status"}), 3);
  EXPECT_EQ(*io_.out, "");
  EXPECT_EQ(*io_.err,
            "error: 422 the spec does not validate (invalid_spec)\n"
            "  error [spec] layers/base.toml:3 spec.inputs: unknown key (E100)\n"
            "  warning [schema] deprecated option (W7)\n");
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].header("authorization"), "Bearer qmt_a");

  // In JSON mode the answer's body comes first, on standard output.
  service_.route_json("GET", "/a/api/v1/hosts", 422, R"({"title":"Bad","diagnostics":[{"level":"syntax",
    "severity":"error","code":"S1","message":"m1"},{"level":"sandbox","severity":"info","code":"I2","message":"m2"}]})");
  EXPECT_EQ(run({"-o", "json", "status"}), 3);
  EXPECT_EQ(*io_.out,
            "{\n  \"diagnostics\": [\n    {\n      \"code\": \"S1\",\n      \"level\": \"syntax\",\n"
            "      \"message\": \"m1\",\n      \"severity\": \"error\"\n    },\n    {\n      \"code\": \"I2\",\n"
            "      \"level\": \"sandbox\",\n      \"message\": \"m2\",\n      \"severity\": \"info\"\n    }\n  ],\n"
            "  \"title\": \"Bad\"\n}\n");
  EXPECT_EQ(*io_.err, "error: 422 Bad\n  error [syntax] m1 (S1)\n  info [sandbox] m2 (I2)\n");

  service_.route_json("GET", "/a/api/v1/hosts", 500, R"({"title":"Internal Server Error"})");
  EXPECT_EQ(run({"status"}), 1);
  EXPECT_EQ(*io_.err, "error: 500 Internal Server Error\n");
}

TEST_F(EntryTest, PicksTheContextAndAppliesOverrides) {
  write_two_contexts();
  std::optional<std::string> seen_server;
  StatusBody body([&](CommandContext& ctx) {
    seen_server = ctx.transport->base_url();
    return fetch_hosts(ctx);
  });
  rows_ = body.rows();
  service_.route_json("GET", "/a/api/v1/hosts", 200, "{}");
  service_.route_json("GET", "/b/api/v1/hosts", 200, "{}");

  // The current context; an empty QUILLCTL_SERVER or QUILLCTL_TOKEN overrides nothing.
  EXPECT_EQ(run({"status"}, {{"QUILLCTL_SERVER", ""}, {"QUILLCTL_TOKEN", ""}}), 0) << *io_.err;
  EXPECT_EQ(seen_server, service_.url() + "/a");
  EXPECT_EQ(service_.requests().back().header("authorization"), "Bearer qmt_a");

  // --context wins over QUILLCTL_CONTEXT; the token override applies alone.
  EXPECT_EQ(run({"--context", "b", "status"}, {{"QUILLCTL_CONTEXT", "a"}, {"QUILLCTL_TOKEN", "qmt_env"}}), 0)
      << *io_.err;
  EXPECT_EQ(seen_server, service_.url() + "/b");
  EXPECT_EQ(service_.requests().back().header("authorization"), "Bearer qmt_env");

  // QUILLCTL_CONTEXT alone picks the context.
  EXPECT_EQ(run({"status"}, {{"QUILLCTL_CONTEXT", "b"}}), 0) << *io_.err;
  EXPECT_EQ(seen_server, service_.url() + "/b");
}

TEST_F(EntryTest, FailuresBeforeTheCommandRuns) {
  bool ran = false;
  StatusBody body([&](CommandContext&) -> Result<uint8_t> {
    ran = true;
    return uint8_t{0};
  });
  rows_ = body.rows();
  write_two_contexts();
  const std::string missing_ca = dir_.file("missing.pem");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> vars;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--context", "nosuch", "status"}, {}, "error: no context nosuch\n"},
      // Even with a server and a token in the environment.
      {{"--context", "nosuch", "status"},
       {{"QUILLCTL_SERVER", "http://x"}, {"QUILLCTL_TOKEN", "qmt_x"}},
       "error: no context nosuch\n"},
      {{"status"},
       {{"QUILLCTL_CA_CERT", missing_ca}},
       "error: reading the CA certificate " + missing_ca + ": No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(run(c.args, c.vars), 1);
    EXPECT_EQ(*io_.err, c.err);
    EXPECT_EQ(*io_.out, "");
  }
  write_config("current = [\n");
  EXPECT_EQ(run({"status"}), 1);
  EXPECT_THAT(*io_.err, StartsWith("error: reading " + config_ + ": "));
  EXPECT_FALSE(ran);

  // A current name that names no context selects none, without error.
  write_config("current = \"gone\"\n");
  EXPECT_EQ(run({"status"}), 0) << *io_.err;
  EXPECT_TRUE(ran);
}

TEST_F(EntryTest, LocalCommandsRunWithoutAContextAndRequestsSayWhatIsMissing) {
  StatusBody body(fetch_hosts);
  rows_ = body.rows();
  EXPECT_EQ(run({"status"}), 1);
  EXPECT_EQ(*io_.err, "error: no server: run `quillctl login --server URL`, or set QUILLCTL_SERVER\n");
  EXPECT_EQ(run({"status"}, {{"QUILLCTL_SERVER", service_.url()}}), 1);
  EXPECT_EQ(*io_.err, "error: no API token: run `quillctl login`, or set QUILLCTL_TOKEN\n");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(EntryTest, ParserOutcomes) {
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_THAT(*io_.out, StartsWith("quillctl 1.0.0-rc.2 ("));
  EXPECT_EQ(*io_.err, "");
  for (std::vector<std::string> help : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}, {"rollout", "--help"}}) {
    EXPECT_EQ(run(help), 0);
    EXPECT_THAT(*io_.out, HasSubstr("Usage: quillctl"));
    EXPECT_EQ(*io_.err, "");
  }
  for (std::vector<std::string> wrong :
       {std::vector<std::string>{}, {"rollout"}, {"--bogus"}, {"nosuch"}, {"-o", "yaml", "status"}}) {
    EXPECT_EQ(run(wrong), 2);
    EXPECT_EQ(*io_.out, "");
    EXPECT_NE(*io_.err, "");
  }
  // The contexts file is not even read.
  write_config("broken = [\n");
  EXPECT_EQ(run({"--version"}), 0);
}

TEST_F(EntryTest, ContextCommandsIgnoreTheGlobalContext) {
  write_two_contexts();
  EXPECT_EQ(run({"--context", "nosuch", "context", "list"}), 0) << *io_.err;
  EXPECT_EQ(*io_.out, "CURRENT  NAME  SERVER\n*        a     " + service_.url() + "/a\n         b     " +
                          service_.url() + "/b\n");
  EXPECT_EQ(run({"--no-wait", "context", "use", "nosuch"}), 1);
  EXPECT_EQ(*io_.err, "error: no context nosuch\n");
}

}  // namespace
}  // namespace qm
