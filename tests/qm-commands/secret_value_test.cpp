#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_context.h"
#include "qm-commands/cmds/secret.h"

namespace qm {
namespace {

TEST(StripLineEnd, RemovesOneLineEnd) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v\n", "v"}, {"v\r\n", "v"}, {"v", "v"}, {"v\n\n", "v\n"}, {"v\r", "v\r"}, {"\r\n", ""}, {"", ""}};
  for (const auto& [text, stripped] : cases) EXPECT_EQ(strip_line_end(text), stripped) << text;
}

// A terminal hands over at most 4095 bytes of a line and drops the rest
// unseen; such a value is refused, before any request, without quoting it.
TEST(SecretSet, AValueTheTerminalMayHaveCutIsRefused) {
  for (const size_t length : {size_t{4095}, size_t{6000}}) {
    Streams streams;
    streams.ctx.input = std::make_unique<StringReader>(std::string(length, 'k') + "\n");
    streams.ctx.interactive = true;
    const Status status = run_secret_set(secret_cmd::Set{"db/pass", std::nullopt, std::nullopt}, streams.ctx);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().display_alternate(),
              "the value for secret db/pass is too long to be typed at a terminal, which cuts a line at 4095 bytes; "
              "give it with --from-file FILE instead");
    EXPECT_EQ(streams.err->text(), "value of secret db/pass: \n");
  }
}

}  // namespace
}  // namespace qm
