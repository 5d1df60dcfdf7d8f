#include "qm-commands/diagnostics.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

std::string read_error(const char* json) {
  auto r = deserialize_diagnostic(Json::parse(json));
  if (r.ok()) return "(read)";
  return r.error().display_alternate();
}

TEST(DeserializeDiagnostic, ObjectFormWithRequiredFieldsOnly) {
  auto r = deserialize_diagnostic(
      Json::parse(R"({"level":"spec","severity":"warning","code":"W1","message":"check this"})"));
  ASSERT_TRUE(r.ok()) << r.error().display_alternate();
  Diagnostic expected;
  expected.level = Level::Spec;
  expected.severity = Severity::Warning;
  expected.code = "W1";
  expected.message = "check this";
  EXPECT_EQ(*r, expected);
}

TEST(DeserializeDiagnostic, ObjectFormWithEveryFieldAndUnknownMembers) {
  auto r = deserialize_diagnostic(Json::parse(R"({
    "level": {"sandbox": null}, "severity": "info", "code": "I9", "message": "m",
    "file": "layers/a.toml", "path": null, "line": 4294967295, "host": "web-1",
    "agent_kind": "telegraf", "agent_version": "1.30.0", "artifact_hash": "sha256:ab",
    "Message": 5, "extra": {"deep": [1, 2]}
  })"));
  ASSERT_TRUE(r.ok()) << r.error().display_alternate();
  EXPECT_EQ(r->level, Level::Sandbox);
  EXPECT_EQ(r->severity, Severity::Info);
  EXPECT_EQ(r->message, "m");
  EXPECT_EQ(r->file, "layers/a.toml");
  EXPECT_EQ(r->path, std::nullopt);
  EXPECT_EQ(r->line, 4294967295u);
  EXPECT_EQ(r->host, "web-1");
  EXPECT_EQ(r->agent_kind, "telegraf");
  EXPECT_EQ(r->agent_version, "1.30.0");
  EXPECT_EQ(r->artifact_hash, "sha256:ab");
}

TEST(DeserializeDiagnostic, ObjectFormErrors) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"level":"spec","code":"c","message":"m"})", "missing field `severity`"},
      {R"({"severity":"error","message":"m"})", "missing field `level`"},
      {R"({"level":"spec","severity":"error","code":"c","Message":"m"})", "missing field `message`"},
      {R"({})", "missing field `level`"},
      {R"({"level":"Spec","severity":"error","code":"c","message":"m"})",
       "unknown variant `Spec`, expected one of `syntax`, `spec`, `schema`, `sandbox`"},
      {R"({"level":"spec","severity":"fatal","code":"c","message":"m"})",
       "unknown variant `fatal`, expected one of `error`, `warning`, `info`"},
      {R"({"level":{},"severity":"error","code":"c","message":"m"})",
       "invalid value: map, expected map with a single key"},
      {R"({"level":{"spec":null,"schema":null},"severity":"error","code":"c","message":"m"})",
       "invalid value: map, expected map with a single key"},
      {R"({"level":{"spec":1},"severity":"error","code":"c","message":"m"})",
       "invalid type: integer `1`, expected unit"},
      {R"({"level":3,"severity":"error","code":"c","message":"m"})",
       "invalid type: integer `3`, expected string or map"},
      {R"({"level":["spec"],"severity":"error","code":"c","message":"m"})",
       "invalid type: sequence, expected string or map"},
      {R"({"level":"spec","severity":"error","code":null,"message":"m"})", "invalid type: null, expected a string"},
      {R"({"level":"spec","severity":"error","code":"c","message":true})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"level":"spec","severity":"error","code":"c","message":"m","file":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"level":"spec","severity":"error","code":"c","message":"m","line":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"level":"spec","severity":"error","code":"c","message":"m","line":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"level":"spec","severity":"error","code":"c","message":"m","line":3.0})",
       "invalid type: floating point `3.0`, expected u32"},
      {R"({"level":"spec","severity":"error","code":"c","message":"m","line":"3"})",
       "invalid type: string \"3\", expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read_error(c.json), c.message);
  }
}

TEST(DeserializeDiagnostic, LineBounds) {
  auto line_of = [](const char* line) {
    auto r = deserialize_diagnostic(Json::parse(
        std::string(R"({"level":"spec","severity":"error","code":"c","message":"m","line":)") + line + "}"));
    return r.ok() ? r->line : std::optional<uint32_t>(12345);
  };
  EXPECT_EQ(line_of("0"), 0u);
  EXPECT_EQ(line_of("4294967295"), 4294967295u);
  EXPECT_EQ(line_of("null"), std::nullopt);
}

TEST(DeserializeDiagnostic, ValuesBuiltInCodeReadLikeParsedOnes) {
  // Json(7) holds a signed integer, while text "7" parses as an unsigned one.
  Json record = {{"level", "spec"}, {"severity", "error"}, {"code", "c"}, {"message", "m"}, {"line", 7}};
  auto r = deserialize_diagnostic(record);
  ASSERT_TRUE(r.ok()) << r.error().display_alternate();
  EXPECT_EQ(r->line, 7u);

  struct Case {
    Json value;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {Json(0), nullptr},
      {Json(int64_t{4294967295}), nullptr},
      {Json(int64_t{4294967296}), "invalid value: integer `4294967296`, expected u32"},
      {Json(-1), "invalid value: integer `-1`, expected u32"},
      {Json(uint64_t{4294967295}), nullptr},
      {Json(3.0), "invalid type: floating point `3.0`, expected u32"},
      {Json(true), "invalid type: boolean `true`, expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto n = u32_from_json_value(c.value);
    if (!c.error) {
      ASSERT_TRUE(n.ok()) << n.error().display_alternate();
      EXPECT_EQ(*n, c.value.get<uint64_t>());
    } else {
      ASSERT_FALSE(n.ok());
      EXPECT_EQ(n.error().display_alternate(), c.error);
    }
  }
}

TEST(DeserializeDiagnostic, FieldReaders) {
  EXPECT_EQ(*deserialize_level(Json("schema")), Level::Schema);
  EXPECT_EQ(*deserialize_level(Json{{"sandbox", nullptr}}), Level::Sandbox);
  EXPECT_EQ(*deserialize_severity(Json("warning")), Severity::Warning);
  EXPECT_EQ(deserialize_severity(Json("Error")).error().display_alternate(),
            "unknown variant `Error`, expected one of `error`, `warning`, `info`");
  EXPECT_EQ(*string_from_json_value(Json("x")), "x");
  EXPECT_EQ(string_from_json_value(Json()).error().display_alternate(), "invalid type: null, expected a string");
  EXPECT_EQ(level_to_value(Level::Sandbox), Json("sandbox"));
  EXPECT_TRUE(level_to_value(Level::Syntax).is_string());
}

TEST(DeserializeDiagnostic, ArrayForm) {
  auto r = deserialize_diagnostic(Json::parse(R"(["syntax","error","E1","bad"])"));
  ASSERT_TRUE(r.ok()) << r.error().display_alternate();
  EXPECT_EQ(r->level, Level::Syntax);
  EXPECT_EQ(r->code, "E1");
  EXPECT_EQ(r->message, "bad");
  EXPECT_EQ(r->file, std::nullopt);
  EXPECT_EQ(r->artifact_hash, std::nullopt);

  r = deserialize_diagnostic(Json::parse(R"(["schema","warning","W","m",null,null,7])"));
  ASSERT_TRUE(r.ok()) << r.error().display_alternate();
  EXPECT_EQ(r->level, Level::Schema);
  EXPECT_EQ(r->file, std::nullopt);
  EXPECT_EQ(r->path, std::nullopt);
  EXPECT_EQ(r->line, 7u);

  r = deserialize_diagnostic(Json::parse(R"(["spec","info","I","m","f","p",1,"h","vector","0.40.0","x"])"));
  ASSERT_TRUE(r.ok()) << r.error().display_alternate();
  EXPECT_EQ(r->agent_kind, "vector");
  EXPECT_EQ(r->artifact_hash, "x");
}

TEST(DeserializeDiagnostic, ArrayFormAndOtherValueErrors) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"(["spec","error","c"])", "invalid length 3, expected struct Diagnostic with 11 elements"},
      {R"([])", "invalid length 0, expected struct Diagnostic with 11 elements"},
      {R"(["spec","error","c","m",null,null,null,null,null,null,null,null])",
       "invalid length 12, expected fewer elements in array"},
      {R"(["spec","error",1,"m"])", "invalid type: integer `1`, expected a string"},
      {R"(["spec","error","c","m",null,null,2.5])", "invalid type: floating point `2.5`, expected u32"},
      {R"("spec")", "invalid type: string \"spec\", expected struct Diagnostic"},
      {R"(null)", "invalid type: null, expected struct Diagnostic"},
      {R"(5)", "invalid type: integer `5`, expected struct Diagnostic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read_error(c.json), c.message);
  }
}

TEST(DiagnosticLists, StrictListFailsWholeLenientListSkips) {
  Json list = Json::parse(R"([
    {"level":"spec","severity":"error","code":"a","message":"first"},
    {"level":"spec","severity":"error","code":"b","message":"bad line","line":-4},
    ["syntax","warning","c","third"]
  ])");
  auto strict = deserialize_diagnostic_list(list);
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error().display_alternate(), "invalid value: integer `-4`, expected u32");

  auto lenient = diagnostics_from_value(list);
  ASSERT_EQ(lenient.size(), 2u);
  EXPECT_EQ(lenient[0].code, "a");
  EXPECT_EQ(lenient[1].code, "c");
  EXPECT_EQ(diagnostic_messages(lenient), (std::vector<std::string>{"first", "third"}));

  list.erase(1);
  auto good = deserialize_diagnostic_list(list);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good->size(), 2u);

  EXPECT_FALSE(deserialize_diagnostic_list(Json::object()).ok());
  EXPECT_TRUE(diagnostics_from_value(Json::object()).empty());
  EXPECT_FALSE(try_diagnostic_from_value(Json(5)).has_value());
}

TEST(DiagnosticNames, AreTheJsonNames) {
  EXPECT_STREQ(level_name(Level::Syntax), "syntax");
  EXPECT_STREQ(level_name(Level::Spec), "spec");
  EXPECT_STREQ(level_name(Level::Schema), "schema");
  EXPECT_STREQ(level_name(Level::Sandbox), "sandbox");
  EXPECT_STREQ(severity_name(Severity::Error), "error");
  EXPECT_STREQ(severity_name(Severity::Warning), "warning");
  EXPECT_STREQ(severity_name(Severity::Info), "info");
}

TEST(FormatDiagnostic, LocationParts) {
  struct Case {
    const char* json;
    const char* line;
  };
  const Case cases[] = {
      {R"(["schema","error","E100","bad value"])", "error [schema] bad value (E100)"},
      {R"({"level":"spec","severity":"warning","code":"W2","message":"m","file":"a.toml"})",
       "warning [spec] a.toml: m (W2)"},
      {R"({"level":"spec","severity":"error","code":"E","message":"m","file":"a.toml","line":12})",
       "error [spec] a.toml:12: m (E)"},
      // A line without a file is not shown.
      {R"({"level":"spec","severity":"error","code":"E","message":"m","line":12})", "error [spec] m (E)"},
      {R"({"level":"spec","severity":"error","code":"E","message":"m","path":"spec.stages[0]"})",
       "error [spec] spec.stages[0]: m (E)"},
      {R"({"level":"spec","severity":"error","code":"E","message":"m","file":"a.toml","line":3,"path":"spec.x"})",
       "error [spec] a.toml:3 spec.x: m (E)"},
      {R"({"level":"sandbox","severity":"info","code":"I","message":"m","file":"a.toml","host":"web-1"})",
       "info [sandbox] a.toml [web-1]: m (I)"},
      {R"({"level":"sandbox","severity":"error","code":"E","message":"m","file":"a.toml","agent_kind":"telegraf","agent_version":"1.30.0"})",
       "error [sandbox] a.toml [telegraf 1.30.0]: m (E)"},
      // Kind and version only when both are given.
      {R"({"level":"sandbox","severity":"error","code":"E","message":"m","file":"a.toml","agent_kind":"telegraf"})",
       "error [sandbox] a.toml: m (E)"},
      {R"({"level":"sandbox","severity":"error","code":"E","message":"m","agent_version":"1.30.0"})",
       "error [sandbox] m (E)"},
      {R"({"level":"syntax","severity":"error","code":"E","message":"m","file":"f","line":1,"path":"p","host":"h","agent_kind":"vector","agent_version":"0.40.0","artifact_hash":"sha256:00"})",
       "error [syntax] f:1 p [h] [vector 0.40.0]: m (E)"},
      // The host and agent parts bring their own blank.
      {R"({"level":"spec","severity":"error","code":"E","message":"m","host":"h"})", "error [spec]  [h]: m (E)"},
      // An empty file text is still a given file.
      {R"({"level":"spec","severity":"error","code":"","message":"m","file":"","line":2})", "error [spec] :2: m ()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto d = deserialize_diagnostic(Json::parse(c.json));
    ASSERT_TRUE(d.ok()) << d.error().display_alternate();
    EXPECT_EQ(format_diagnostic(*d), c.line);
  }
}

}  // namespace
}  // namespace qm
