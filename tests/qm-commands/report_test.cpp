#include "qm-commands/report.h"
#include "captured_context.h"

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "qm-commands/api_error.h"
#include "qm-commands/output.h"
#include "support/failing_writer.h"

namespace qm {
namespace {

// Keeps each write apart, to check that a report is one write.
class RecordingWriter : public Writer {
 public:
  Status write_all(std::string_view text) override {
    writes.emplace_back(text);
    return {};
  }
  std::vector<std::string> writes;
};

ApiError api_error_with_status(uint16_t status) {
  ApiError e;
  e.status = status;
  e.title = "Conflict";
  e.body = Json::object();
  return e;
}

Diagnostic diagnostic(const char* code, const char* message, std::optional<std::string> file = {},
                      std::optional<uint32_t> line = {}) {
  Diagnostic d;
  d.level = Level::Spec;
  d.severity = Severity::Error;
  d.code = code;
  d.message = message;
  d.file = std::move(file);
  d.line = line;
  return d;
}

TEST(ExitCode, ApiStatusesUsageAndOtherErrors) {
  struct Case {
    uint16_t status;
    int code;
  };
  const Case cases[] = {
      {409, 3}, {412, 3}, {422, 3},  //
      {408, 1}, {410, 1}, {411, 1}, {413, 1}, {414, 1}, {415, 1}, {416, 1}, {417, 1}, {418, 1},
      {419, 1}, {420, 1}, {421, 1}, {423, 1}, {400, 1}, {404, 1}, {500, 1}, {0, 1},   {65535, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Error e = api_error(api_error_with_status(c.status)).context("submitting change set").context("outer");
    EXPECT_EQ(int(exit_code_for_error(e)), c.code);
  }
  EXPECT_EQ(int(exit_code_for_error(usage_error("--server must be an http(s) URL"))), 2);
  EXPECT_EQ(int(exit_code_for_error(usage_error("expected KEY=VALUE, got x").context("labels"))), 2);
  EXPECT_EQ(int(exit_code_for_error(Error::msg("host web-1 has no agents"))), 1);
  EXPECT_EQ(int(exit_code_for_error(Error::io(EPIPE))), 1);
  // A usage error anywhere in a chain that also holds a 422 wins.
  Error both = api_error(api_error_with_status(422)).context_kind(UsageError("pick one agent"));
  EXPECT_EQ(int(exit_code_for_error(both)), 2);
}

TEST(ReportError, WholeChainOnOneLineInOneWrite) {
  RecordingWriter err;
  report_error(err, Error::io(ENOENT).context("reading /home/u/.config/quillctl/config.toml"));
  ASSERT_EQ(err.writes.size(), 1u);
  EXPECT_EQ(err.writes[0],
            "error: reading /home/u/.config/quillctl/config.toml: No such file or directory (os error 2)\n");

  FailingWriter closed(EPIPE);
  report_error(closed, Error::msg("x"));  // ignored
}

TEST(ReportCommandError, PlainErrorShowsTheWholeChain) {
  Streams s;
  Error e = Error::io(ENOENT).context("reading layers/a.toml").context("checking the working copy");
  report_command_error(s.ctx, e);
  EXPECT_EQ(s.err->text(),
            "error: checking the working copy: reading layers/a.toml: No such file or directory (os error 2)\n");
  EXPECT_EQ(s.out->text(), "");

  s.err->clear();
  Error usage = usage_error("--server must be an http(s) URL");
  report_command_error(s.ctx, usage);
  EXPECT_EQ(s.err->text(), "error: --server must be an http(s) URL\n");
  EXPECT_EQ(int(exit_code_for_error(usage)), 2);
}

ApiError validation_failure() {
  ApiError a;
  a.status = 422;
  a.code = "validation_failed";
  a.title = "Unprocessable Entity";
  a.detail = "spec is invalid";
  a.diagnostics = {diagnostic("E1", "unknown key", "layers/a.toml", 3), diagnostic("E2", "bad type"),
                   diagnostic("E3", "no such host", "hosts.toml")};
  a.body = Json::parse(R"({"code":"validation_failed","detail":"spec is invalid","diagnostics":[]})");
  return a;
}

TEST(ReportCommandError, ApiErrorShowsItsMessageAndDiagnosticsNotTheContext) {
  Streams s;
  Error e = api_error(validation_failure()).context("POST https://q.example/api/v1/change-sets").context("submitting");
  report_command_error(s.ctx, e);
  EXPECT_EQ(s.err->text(),
            "error: 422 spec is invalid (validation_failed)\n"
            "  error [spec] layers/a.toml:3: unknown key (E1)\n"
            "  error [spec] bad type (E2)\n"
            "  error [spec] hosts.toml: no such host (E3)\n");
  EXPECT_EQ(s.out->text(), "");
  EXPECT_EQ(int(exit_code_for_error(e)), 3);
}

TEST(ReportCommandError, JsonModePrintsTheBodyFirstOnStandardOutput) {
  Streams s;
  s.ctx.json = true;
  report_command_error(s.ctx, api_error(validation_failure()));
  EXPECT_EQ(s.out->text(),
            "{\n"
            "  \"code\": \"validation_failed\",\n"
            "  \"detail\": \"spec is invalid\",\n"
            "  \"diagnostics\": []\n"
            "}\n");
  EXPECT_EQ(s.err->text().substr(0, 47), "error: 422 spec is invalid (validation_failed)\n");

  // An empty answer body is kept as the empty JSON string.
  Streams empty;
  empty.ctx.json = true;
  ApiError a = api_error_with_status(409);
  a.title = "HTTP 409";
  a.body = "";
  report_command_error(empty.ctx, api_error(a));
  EXPECT_EQ(empty.out->text(), "\"\"\n");
  EXPECT_EQ(empty.err->text(), "error: 409 HTTP 409\n");
}

TEST(ReportCommandError, ClosedStandardOutput) {
  // A listing whose output is closed fails with exit code 1, and the error
  // line still reaches the error stream.
  CommandContext ctx;
  ctx.out = std::make_unique<FailingWriter>(EPIPE);
  auto err = std::make_unique<StringWriter>();
  StringWriter* err_text = err.get();
  ctx.err = std::move(err);

  Status listing = print_text(ctx, table_from_items(Json::array(), {}));
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(int(exit_code_for_error(listing.error())), 1);
  report_command_error(ctx, listing.error());
  EXPECT_EQ(err_text->text(), "error: Broken pipe (os error 32)\n");

  // In JSON mode the failed body write is ignored and the report goes on.
  err_text->clear();
  ctx.json = true;
  report_command_error(ctx, api_error(validation_failure()));
  EXPECT_EQ(err_text->text().substr(0, 47), "error: 422 spec is invalid (validation_failed)\n");

  // A closed error stream too: the report is silent, never fails.
  ctx.err = std::make_unique<FailingWriter>(EPIPE);
  report_command_error(ctx, api_error(validation_failure()));
}

}  // namespace
}  // namespace qm
