// The shared fake transport must fail a test by itself: a test whose code
// sends fewer requests than it scripted, or more, may not pass.
#include "support/fake_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>

#include "qm-commands/api.h"

namespace qm {
namespace {

using ::testing::ElementsAre;

TEST(FakeTransport, AnswersInOrderAndReportsThoseLeftUnusedOnce) {
  EXPECT_NONFATAL_FAILURE(
      {
        FakeTransport transport;
        transport.reply(201, "{}");
        transport.reply(503);
        transport.fail("connection refused");
        Result<ApiResponse> first = transport.send(request_new(ApiMethod::Post, "/api/v1/tokens"));
        ASSERT_TRUE(first.ok());
        EXPECT_EQ(first->status, 201);
      },
      "2 scripted answers left unused: 503, failed send \"connection refused\"");

  // An explicit check reports early; the fake does not report the same answers again when it goes.
  FakeTransport transport;
  transport.reply(200, R"({"a":1})");
  EXPECT_NONFATAL_FAILURE(transport.verify(), R"(1 scripted answer left unused: 200 {"a":1})");
}

TEST(FakeTransport, ARequestWithNoAnswerLeftFailsTheTestAndTheSend) {
  FakeTransport transport(std::nullopt);
  std::optional<Result<ApiResponse>> answer;
  EXPECT_NONFATAL_FAILURE(answer.emplace(transport.send(request_new(ApiMethod::Delete, "/api/v1/pins/7"))),
                          "unexpected request DELETE /api/v1/pins/7");
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok());
  EXPECT_THAT(transport.paths(), ElementsAre("/api/v1/pins/7"));
  EXPECT_EQ(transport.base_url(), std::nullopt);
}

}  // namespace
}  // namespace qm
