// What the service or a file says cannot drive the user's terminal: text
// views escape control characters, JSON and content off a terminal stay
// byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_context.h"
#include "qm-commands/api.h"
#include "qm-commands/output.h"
#include "qm-commands/report.h"

namespace qm {
namespace {

// A terminal stand-in: what is written is kept, and it says it is a terminal.
class TerminalWriter : public StringWriter {
 public:
  bool is_terminal() const override { return true; }
};

TEST(TerminalSafety, ControlCharactersBecomeEscapes) {
  struct Case {
    std::string text, free_text, cell;
  };
  const std::vector<Case> cases = {
      {"plain \u00e9 text", "plain \u00e9 text", "plain \u00e9 text"},
      {"\x1b[2J\a", "\\u{1b}[2J\\u{7}", "\\u{1b}[2J\\u{7}"},
      {"a\tb\nc\rd", "a\tb\nc\\u{d}d", "a\\u{9}b\\u{a}c\\u{d}d"},
      {std::string("nul\0x", 5), "nul\\u{0}x", "nul\\u{0}x"},
      {"del\x7f c1\u0085\u009b", "del\\u{7f} c1\\u{85}\\u{9b}", "del\\u{7f} c1\\u{85}\\u{9b}"},
      // Invalid UTF-8 and characters next to C1 pass untouched.
      {"\xc2\xa0\xff", "\xc2\xa0\xff", "\xc2\xa0\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_safe_text(c.text), c.free_text);
    EXPECT_EQ(terminal_safe_cell(c.text), c.cell);
  }
}

TEST(TerminalSafety, AHostileAnswerIsEscapedInTextAndKeptInJson) {
  ApiResponse response;
  response.status = 409;
  response.body = R"({"code":"c\u001b]0;owned\u0007","detail":"moved \u001b[2J\u0007","title":"t"})";
  const ApiError error = response_body_value(response);
  const Json items = Json::parse(R"([{"name":"web\u001b[2J\u0007","kind":"line\nfeed"}])");
  const ColumnSpec specs[] = {{"NAME", "name"}, {"KIND", "kind"}};

  Streams text;
  ASSERT_TRUE(print_text(text.ctx, table_from_items(items, specs)).ok());
  report_command_error(text.ctx, api_error(error));
  EXPECT_EQ(text.out->text(),
            "NAME               KIND\n"
            "web\\u{1b}[2J\\u{7}  line\\u{a}feed\n");
  EXPECT_EQ(text.err->text(), "error: 409 moved \\u{1b}[2J\\u{7} (c\\u{1b}]0;owned\\u{7})\n");

  Streams json;
  json.ctx.json = true;
  ASSERT_TRUE(print_json(json.ctx, items).ok());
  report_command_error(json.ctx, api_error(error));
  EXPECT_THAT(json.out->text(), ::testing::HasSubstr(R"("name": "web\u001b[2J\u0007")"));
  EXPECT_THAT(json.out->text(), ::testing::HasSubstr(R"("detail": "moved \u001b[2J\u0007")"));
  EXPECT_EQ(json.out->text().find('\x1b'), std::string::npos);
}

TEST(TerminalSafety, ContentAsItIsIsEscapedOnlyOnATerminal) {
  const std::string config = "[agent]\n  motd = \"\x1b[31mred\x1b[0m\"\n";
  Streams piped;
  ASSERT_TRUE(print_content(piped.ctx, config).ok());
  EXPECT_EQ(piped.out->text(), config);

  Streams terminal;
  auto writer = std::make_unique<TerminalWriter>();
  TerminalWriter* seen = writer.get();
  terminal.ctx.out = std::move(writer);
  ASSERT_TRUE(print_content(terminal.ctx, config).ok());
  EXPECT_EQ(seen->text(), "[agent]\n  motd = \"\\u{1b}[31mred\\u{1b}[0m\"\n");
}

}  // namespace
}  // namespace qm
