#include "qm-commands/output.h"
#include "captured_context.h"
#include "support/failing_writer.h"

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Writers, WriteTextLinesAndErrorLines) {
  Streams s;
  ASSERT_TRUE(print_text(s.ctx, "a").ok());
  ASSERT_TRUE(print_line(s.ctx, "b").ok());
  print_err_line(s.ctx, "oops");
  EXPECT_EQ(s.out->text(), "ab\n");
  EXPECT_EQ(s.err->text(), "oops\n");
}

TEST(Writers, FailingOutputFailsPrintsWhileErrorLinesStaySilent) {
  CommandContext ctx;
  auto out = std::make_unique<FailingWriter>(EPIPE);
  auto err = std::make_unique<FailingWriter>(EPIPE);
  const FailingWriter& out_writer = *out;
  const FailingWriter& err_writer = *err;
  ctx.out = std::move(out);
  ctx.err = std::move(err);

  Status line = print_line(ctx, "row");
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().display_alternate(), "Broken pipe (os error 32)");
  EXPECT_EQ(out_writer.attempts(), 1) << "no newline after a failed text";

  EXPECT_FALSE(print_text(ctx, "x").ok());
  EXPECT_FALSE(print_json(ctx, Json::object()).ok());
  ctx.json = true;
  EXPECT_FALSE(print_ok(ctx, nullptr, "done").ok());
  ctx.json = false;
  EXPECT_FALSE(print_ok(ctx, nullptr, "done").ok());

  print_err_line(ctx, "error: x");  // must not fail or throw
  EXPECT_EQ(err_writer.attempts(), 2) << "the newline is attempted after a failed text";
}

TEST(Writers, PrintJsonIsPrettyWithSortedKeys) {
  Streams s;
  Json value = Json::parse(R"({"s":"é","b":[1,2.5,{},1.0],"a":{"y":[],"x":null}})");
  ASSERT_TRUE(print_json(s.ctx, value).ok());
  EXPECT_EQ(s.out->text(),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": null,\n"
            "    \"y\": []\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    {},\n"
            "    1.0\n"
            "  ],\n"
            "  \"s\": \"é\"\n"
            "}\n");
}

TEST(Writers, PrintJsonReplacesInvalidUtf8InsteadOfThrowing) {
  Streams s;
  Json value = {{"detail", std::string("bad \xff byte")}};
  ASSERT_TRUE(print_json(s.ctx, value).ok());
  EXPECT_EQ(s.out->text(), "{\n  \"detail\": \"bad \xef\xbf\xbd byte\"\n}\n");
}

TEST(Writers, PrintOk) {
  Streams s;
  ASSERT_TRUE(print_ok(s.ctx, Json{{"id", 1}}, "deleted host web-1").ok());
  EXPECT_EQ(s.out->text(), "deleted host web-1\n");

  s.ctx.json = true;
  s.out->clear();
  ASSERT_TRUE(print_ok(s.ctx, nullptr, "deleted host web-1").ok());
  EXPECT_EQ(s.out->text(), "{\n  \"ok\": true\n}\n");

  s.out->clear();
  ASSERT_TRUE(print_ok(s.ctx, Json{{"id", 1}}, "deleted host web-1").ok());
  EXPECT_EQ(s.out->text(), "{\n  \"id\": 1\n}\n");
}

TEST(FormatFields, AlignsValuesByLabelBytes) {
  EXPECT_EQ(format_fields({}), "");
  EXPECT_EQ(format_fields({{"id", "7"}, {"name", "web"}}), "id:   7\nname: web\n");
  // "é" is two bytes, as long as "ab".
  EXPECT_EQ(format_fields({{"é", "1"}, {"ab", "2"}, {"x", ""}}), "é: 1\nab: 2\nx:  \n");
}

TEST(ValueText, Cases) {
  struct Case {
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {"null", "-"},
      {"true", "yes"},
      {"false", "no"},
      {"42", "42"},
      {"-3", "-3"},
      {"1.0", "1.0"},
      {"2.5", "2.5"},
      {R"("web-1")", "web-1"},
      {R"("")", "-"},
      {"[]", "-"},
      {"{}", "-"},
      {R"([1,"a",null])", "1,a,-"},
      {R"({"b":2,"a":1})", "a=1,b=2"},
      {R"({"b":2,"a":true})", "a=yes,b=2"},
      {R"({"display_name":"Ops","id":3})", "Ops"},
      {R"({"display_name":"","id":3})", ""},
      {R"({"display_name":5,"id":3})", "display_name=5,id=3"},
      {R"({"k":[],"n":{"x":[1,2]}})", "k=-,n=x=1,2"},
      {R"([[],{"a":null}])", "-,a=-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(value_text(Json::parse(c.json)), c.text);
  }
}

TEST(CellText, MembersAndPointers) {
  Json item = Json::parse(R"({
    "name": "web-1", "empty": "", "none": null, "list": [], "map": {},
    "owner": {"name": "ops"}, "labels": ["a", "b"],
    "a/b": 1, "m~n": 2, "x": {"a/b": 3, "m~n": 4, "": 5}
  })");
  struct Case {
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"name", "web-1"},
      {"missing", "-"},
      {"empty", "-"},
      {"none", "-"},
      {"list", "-"},
      {"map", "-"},
      {"/owner/name", "ops"},
      {"/owner/missing", "-"},
      {"/labels/0", "a"},
      {"/labels/1", "b"},
      {"/labels/2", "-"},
      {"/labels/01", "-"},
      {"/labels/-", "-"},
      {"/labels/+1", "-"},
      {"/labels/99999999999999999999999", "-"},
      {"/name/0", "-"},
      {"a/b", "1"},  // not a pointer: a member name
      {"/x/a~1b", "3"},
      {"/x/m~0n", "4"},
      {"/x/", "5"},
      {"/x/m~2n", "-"},  // malformed escape
      {"/x/m~", "-"},
      {"", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(cell_text(item, c.key), c.text);
  }
  // An item that is not an object has no members.
  EXPECT_EQ(cell_text(Json::array({1}), "0"), "-");
  EXPECT_EQ(cell_text(Json::array({1}), "/0"), "1");
  EXPECT_EQ(cell_text(Json("text"), "name"), "-");
}

TEST(FindPointer, EmptyPointerIsTheValueAndNoSlashIsMalformed) {
  Json v = {{"a", 1}};
  EXPECT_EQ(find_pointer(v, ""), &v);
  EXPECT_EQ(find_pointer(v, "a"), nullptr);
  EXPECT_EQ(find_pointer(v, "/a"), &v["a"]);
}

TEST(TimeCell, CutsToWholeSecondsInUtc) {
  struct Case {
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},  // 20 bytes: unchanged cut
      {"2024-05-01T10:20:30.5Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30.123456+02:00", "2024-05-01T10:20:30Z"},  // offset dropped
      {"2024-05-01", "2024-05-01"},
      {"2024-05-01T10:20:30", "2024-05-01T10:20:30"},                      // 19 bytes
      {"2024-05-01 10:20:30.5Z", "2024-05-01 10:20:30.5Z"},                // no 'T' at index 10
      {"2024-05-01T10:20:3\xc3\xa9xyz", "2024-05-01T10:20:3\xc3\xa9xyz"},  // would cut inside "é"
      {nullptr, "-"},
      {12345, "12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(time_cell(Json{{"created_at", c.value}}, "created_at"), c.text);
  }
  EXPECT_EQ(time_cell(Json::object(), "created_at"), "-");
}

TEST(Table, RendersTheContextListExample) {
  std::vector<std::string> headers = {"CURRENT", "NAME", "SERVER"};
  std::vector<TableRow> rows = {{"*", "prod", "srv-a"}, {"", "dev", "srv-b"}};
  EXPECT_EQ(render_table(headers, rows),
            "CURRENT  NAME  SERVER\n"
            "*        prod  srv-a\n"
            "         dev   srv-b\n");
}

TEST(Table, CountsCharactersAndTrimsTrailingWhiteSpace) {
  std::vector<std::string> headers = {"A", "B", "C"};
  std::vector<TableRow> rows = {
      {"é", "x", ""},               // empty last cell: the line ends after x
      {"ab", "", ""},               // trailing cells empty
      {"c", "y", "z\u00a0\u3000"},  // Unicode white space at the end is trimmed
      {"", "", ""},                 // nothing but padding: an empty line
      {"", "", "w"},                // leading padding stays
  };
  EXPECT_EQ(render_table(headers, rows),
            "A   B  C\n"
            "é   x\n"
            "ab\n"
            "c   y  z\n"
            "\n"
            "       w\n");
}

TEST(Table, FromItems) {
  const ColumnSpec specs[] = {{"NAME", "name"}, {"OWNER", "/owner/name"}, {"CREATED", "created_at"}};
  Json items = Json::parse(R"([
    {"name": "web-1", "owner": {"name": "ops"}, "created_at": "2024-05-01T10:20:30.5Z"},
    {"name": "db", "created_at": null},
    {"name": "ünïcödé"}
  ])");
  EXPECT_EQ(table_from_items(items, specs),
            "NAME     OWNER  CREATED\n"
            "web-1    ops    2024-05-01T10:20:30Z\n"
            "db       -      -\n"
            "ünïcödé  -      -\n");
  // No items, or items that are not an array: the header line alone, with
  // each column as wide as its header.
  EXPECT_EQ(table_from_items(Json::array(), specs), "NAME  OWNER  CREATED\n");
  EXPECT_EQ(table_from_items(Json{{"items", items}}, specs), "NAME  OWNER  CREATED\n");
  EXPECT_EQ(table_from_items(nullptr, specs), "NAME  OWNER  CREATED\n");
}

TEST(TableRows, TimeCellsOnlyForKeysEndingInAt) {
  const ColumnSpec specs[] = {{"AT", "at"}, {"T", "_at"}, {"F", "format"}, {"P", "/status/seen_at"}, {"X", "nope"}};
  const char* stamp = "2024-05-01T10:20:30.999Z";
  Json item = {{"at", stamp}, {"_at", stamp}, {"format", stamp}, {"status", {{"seen_at", stamp}}}};
  auto rows = table_rows(Json::array({item, 7}).get_ref<const Json::array_t&>(), specs);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (TableRow{stamp, "2024-05-01T10:20:30Z", stamp, "2024-05-01T10:20:30Z", "-"}));
  EXPECT_EQ(rows[1], (TableRow{"-", "-", "-", "-", "-"}));
}

TEST(HeaderWidths, CountCharactersNotBytes) {
  EXPECT_EQ(header_widths({"ÄBCD", "NAME", ""}), (std::vector<size_t>{4, 4, 0}));
}

TEST(ObjectEntryTexts, KeyOrderAndValueTexts) {
  EXPECT_EQ(object_entry_texts(Json::parse(R"({"b":2,"a":true,"c":[]})")),
            (std::vector<std::string>{"a=yes", "b=2", "c=-"}));
  EXPECT_TRUE(object_entry_texts(Json::object()).empty());
}

}  // namespace
}  // namespace qm
