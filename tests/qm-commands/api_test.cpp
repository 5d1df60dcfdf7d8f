#include "qm-commands/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/api_error.h"
#include "qm-commands/api_list.h"
#include "qm-core/io.h"
#include "support/failing_writer.h"
#include "support/fake_clock.h"
#include "support/fake_transport.h"

namespace qm {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> header_values(const ApiRequest& request, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [key, value] : request.headers) {
    if (key == name) out.push_back(value);
  }
  return out;
}

// A context whose transport and clock are the test's own.
CommandContext context_of(Transport& transport, Clock& clock) {
  CommandContext ctx;
  ctx.transport = std::shared_ptr<Transport>(&transport, [](Transport*) {});
  ctx.clock = &clock;
  return ctx;
}

class ApiTest : public ::testing::Test {
 protected:
  const std::vector<milliseconds>& sleeps() const { return clock.sleeps(); }

  FakeTransport transport;
  FakeClock clock;
  CommandContext ctx = context_of(transport, clock);
};

// --- Retries ---

TEST_F(ApiTest, GetIsSentThreeTimesOnFailedSendsWithWaitsOfHalfASecondThenOne) {
  transport.fail("connection refused 1");
  transport.fail("connection refused 2");
  transport.fail("connection refused 3");
  Result<ApiResponse> answer = send_with_retries(ctx, request_new(ApiMethod::Get, "/api/v1/hosts"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().display_alternate(), "connection refused 3");
  EXPECT_EQ(transport.requests.size(), 3u);
  EXPECT_THAT(sleeps(), ElementsAre(milliseconds(500), milliseconds(1000)));
}

TEST_F(ApiTest, GetSucceedsAfterOneFailedSend) {
  transport.fail("connection reset");
  transport.reply(200, "{}");
  Result<ApiResponse> answer = send_with_retries(ctx, request_new(ApiMethod::Get, "/api/v1/me"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 200);
  EXPECT_THAT(sleeps(), ElementsAre(milliseconds(500)));
}

TEST_F(ApiTest, GetIsRepeatedAfter503UpToThreeSends) {
  transport.reply(503);
  transport.reply(503, "", {{"Retry-After", "2"}});
  transport.reply(503, "busy");
  Result<ApiResponse> answer = send_with_retries(ctx, request_new(ApiMethod::Get, "/api/v1/hosts"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->body, "busy");
  EXPECT_EQ(transport.requests.size(), 3u);
  EXPECT_THAT(sleeps(), ElementsAre(milliseconds(1000), milliseconds(2000)));
}

TEST_F(ApiTest, FiveTooManyRequestsEndInAnApiError429) {
  for (int i = 0; i < 5; ++i) transport.reply(429, R"({"title":"Too Many Requests"})");
  Result<ApiResponse> answer = send_checked(ctx, request_new(ApiMethod::Get, "/api/v1/hosts"));
  ASSERT_FALSE(answer.ok());
  const ApiError* error = find_api_error(answer.error());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->status, 429);
  EXPECT_EQ(answer.error().display_alternate(), "429 Too Many Requests");
  EXPECT_EQ(transport.requests.size(), 5u);
  EXPECT_EQ(sleeps().size(), 4u);
}

TEST_F(ApiTest, OneCounterCountsEverySend) {
  // 429, 429, then a failed send: the third send is the last one.
  transport.reply(429);
  transport.reply(429);
  transport.fail("timed out");
  Result<ApiResponse> answer = send_with_retries(ctx, request_new(ApiMethod::Get, "/api/v1/hosts"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().display_alternate(), "timed out");
  EXPECT_EQ(transport.requests.size(), 3u);
  EXPECT_THAT(sleeps(), ElementsAre(milliseconds(1000), milliseconds(1000)));
}

struct RepeatCase {
  const char* name;
  ApiMethod method;
  const char* path;
  bool agent_target;
  bool repeated;  // after failed sends and 503 answers
};

ApiRequest make_request(const RepeatCase& c) {
  ApiRequest request = request_new(c.method, c.path);
  if (c.agent_target) request.agent = AgentTarget{"https://agent.example", std::nullopt};
  return request;
}

const RepeatCase kRepeatCases[] = {
    {"get", ApiMethod::Get, "/api/v1/hosts", false, true},
    {"post", ApiMethod::Post, "/api/v1/changesets", false, true},
    {"post_tokens", ApiMethod::Post, "/api/v1/tokens", false, false},
    {"post_token_revoke", ApiMethod::Post, "/api/v1/tokens/abc/revoke", false, false},
    {"post_enrollment_tokens", ApiMethod::Post, "/api/v1/enrollment-tokens", false, false},
    {"post_to_agent_listener", ApiMethod::Post, "/agent/v1/enroll", true, false},
    {"put", ApiMethod::Put, "/api/v1/secrets/db", false, false},
    {"patch", ApiMethod::Patch, "/api/v1/hosts/web-1", false, false},
    {"delete", ApiMethod::Delete, "/api/v1/pins/7", false, false},
};

class RepeatTest : public ApiTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatTest, On503) {
  const RepeatCase& c = GetParam();
  int expected_sends = c.repeated ? 3 : 1;
  for (int i = 0; i < expected_sends; ++i) transport.reply(503);
  Result<ApiResponse> answer = send_with_retries(ctx, make_request(c));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(transport.requests.size(), static_cast<size_t>(expected_sends));
}

TEST_P(RepeatTest, OnFailedSend) {
  const RepeatCase& c = GetParam();
  int expected_sends = c.repeated ? 3 : 1;
  for (int i = 0; i < expected_sends; ++i) transport.fail("no agent URL");
  Result<ApiResponse> answer = send_with_retries(ctx, make_request(c));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(transport.requests.size(), static_cast<size_t>(expected_sends));
  EXPECT_EQ(sleeps().empty(), !c.repeated);
}

TEST_P(RepeatTest, On429WhateverTheRequestUpToFiveSends) {
  const RepeatCase& c = GetParam();
  for (int i = 0; i < 5; ++i) transport.reply(429);
  Result<ApiResponse> answer = send_with_retries(ctx, make_request(c));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 429);
  EXPECT_EQ(transport.requests.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Requests, RepeatTest, ::testing::ValuesIn(kRepeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Idempotency keys ---

bool is_lower_uuid_v4(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

TEST_F(ApiTest, EveryTryOfAPostCarriesTheSameKey) {
  transport.fail("connection reset");
  transport.reply(503);
  transport.reply(201, "{}");
  ASSERT_TRUE(api_post(ctx, "/api/v1/changesets", Json{{"title", "x"}}).ok());
  ASSERT_EQ(transport.requests.size(), 3u);
  std::vector<std::string> first = header_values(transport.requests[0], "idempotency-key");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(is_lower_uuid_v4(first[0])) << first[0];
  for (const ApiRequest& r : transport.requests) EXPECT_EQ(header_values(r, "idempotency-key"), first);
  // The key goes after the caller's headers.
  EXPECT_EQ(transport.requests[0].headers.back().first, "idempotency-key");
}

TEST_F(ApiTest, TwoPostsGetTwoKeys) {
  transport.reply(200, "{}");
  transport.reply(200, "{}");
  ASSERT_TRUE(api_post(ctx, "/api/v1/changesets", Json::object()).ok());
  ASSERT_TRUE(api_post(ctx, "/api/v1/changesets", Json::object()).ok());
  EXPECT_NE(header_values(transport.requests[0], "idempotency-key"),
            header_values(transport.requests[1], "idempotency-key"));
}

TEST_F(ApiTest, CallersOwnKeyInAnyCaseIsKeptAndTheRequestStaysRepeatable) {
  transport.reply(503);
  transport.reply(200, "{}");
  ApiRequest request = request_header(request_new(ApiMethod::Post, "/api/v1/rollouts"), "Idempotency-Key", "mine");
  ASSERT_TRUE(send_checked(ctx, std::move(request)).ok());
  ASSERT_EQ(transport.requests.size(), 2u);
  for (const ApiRequest& r : transport.requests)
    EXPECT_THAT(r.headers, ElementsAre(Headers::value_type{"Idempotency-Key", "mine"}));
}

TEST_F(ApiTest, NoKeyOnTokenPostsAgentPostsAndOtherMethods) {
  ApiRequest agent_post = request_new(ApiMethod::Post, "/agent/v1/enroll");
  agent_post.agent = AgentTarget{};
  const ApiRequest requests[] = {
      request_new(ApiMethod::Post, "/api/v1/tokens"),
      request_new(ApiMethod::Post, "/api/v1/enrollment-tokens/x/revoke"),
      agent_post,
      request_new(ApiMethod::Get, "/api/v1/hosts"),
      request_new(ApiMethod::Patch, "/api/v1/hosts/a"),
  };
  for (const ApiRequest& request : requests) {
    transport.reply(200);
    ASSERT_TRUE(send_with_retries(ctx, request).ok());
    EXPECT_THAT(transport.requests.back().headers, IsEmpty()) << request.path;
  }
}

// --- Retry-After ---

struct RetryAfterCase {
  std::optional<std::string> header;
  std::vector<milliseconds> waits;
};

TEST_F(ApiTest, RetryAfterDelays) {
  const RetryAfterCase cases[] = {
      {"3", {milliseconds(3000)}},
      {"+3", {milliseconds(3000)}},
      {"30", {milliseconds(10000)}},
      {"10", {milliseconds(10000)}},
      {"18446744073709551615", {milliseconds(10000)}},
      {"0", {}},
      {"-3", {milliseconds(1000)}},
      {"3.5", {milliseconds(1000)}},
      {"Wed, 21 Oct 2015 07:28:00 GMT", {milliseconds(1000)}},
      {" 3", {milliseconds(1000)}},
      {"+", {milliseconds(1000)}},
      {"-", {milliseconds(1000)}},
      {"18446744073709551616", {milliseconds(1000)}},
      {"", {milliseconds(1000)}},
      {std::nullopt, {milliseconds(1000)}},
  };
  for (const RetryAfterCase& c : cases) {
    SCOPED_TRACE(c.header.value_or("(missing)"));
    FakeTransport fresh;
    FakeClock fresh_clock;
    Headers headers;
    if (c.header) headers.emplace_back("retry-after", *c.header);
    fresh.reply(429, "", headers);
    fresh.reply(200);
    ASSERT_TRUE(send_with_retries(context_of(fresh, fresh_clock), request_new(ApiMethod::Get, "/api/v1/hosts")).ok());
    EXPECT_EQ(fresh_clock.sleeps(), c.waits);
  }
}

TEST_F(ApiTest, RetryAfterHeaderNameIgnoresCase) {
  transport.reply(503, "", {{"Retry-After", "4"}});
  transport.reply(200);
  ASSERT_TRUE(send_with_retries(ctx, request_new(ApiMethod::Get, "/x")).ok());
  EXPECT_THAT(sleeps(), ElementsAre(milliseconds(4000)));
}

// --- API errors ---

struct ApiErrorCase {
  uint16_t status;
  std::string body;
  std::string message;
  Json body_value;
};

TEST(ApiErrorTest, BuiltFromFailedAnswers) {
  const ApiErrorCase cases[] = {
      {409, R"({"detail":"revision moved","code":"conflict","title":"Conflict"})", "409 revision moved (conflict)",
       Json{{"detail", "revision moved"}, {"code", "conflict"}, {"title", "Conflict"}}},
      {409, R"({"code":"conflict","title":"Conflict"})", "409 Conflict (conflict)",
       Json{{"code", "conflict"}, {"title", "Conflict"}}},
      {404, "", "404 HTTP 404", Json("")},
      {502, "bad gateway", "502 bad gateway", Json("bad gateway")},
      {400, R"({"detail":""})", "400 ", Json{{"detail", ""}}},
      {500, R"("out of cheese")", "500 out of cheese", Json("out of cheese")},
      {500, R"([1,2])", "500 HTTP 500", Json{1, 2}},
      {418, R"({"code":7,"title":null})", "418 HTTP 418", Json{{"code", 7}, {"title", nullptr}}},
      {502, "bad \xFF gateway", "502 bad \xEF\xBF\xBD gateway", Json("bad \xEF\xBF\xBD gateway")},
  };
  for (const ApiErrorCase& c : cases) {
    SCOPED_TRACE(c.body);
    ApiError error = response_body_value(ApiResponse{c.status, {}, c.body});
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(format_api_error(error), c.message);
    EXPECT_EQ(error.body, c.body_value);
    EXPECT_EQ(error.body.type(), c.body_value.type());
  }
}

TEST(ApiErrorTest, EmptyBodyIsTheEmptyJsonString) {
  ApiError error = response_body_value(ApiResponse{404, {}, ""});
  ASSERT_TRUE(error.body.is_string());
  EXPECT_EQ(error.body.get<std::string>(), "");
  EXPECT_EQ(error.title, "HTTP 404");
  EXPECT_EQ(error.detail, std::nullopt);
  EXPECT_EQ(error.code, "");
}

TEST(ApiErrorTest, FormatUsesDetailEvenWhenEmptyElseTitle) {
  ApiError error;
  error.status = 422;
  error.title = "Unprocessable";
  EXPECT_EQ(format_api_error(error), "422 Unprocessable");
  error.detail = "";
  error.code = "invalid";
  EXPECT_EQ(format_api_error(error), "422  (invalid)");
}

TEST(ApiErrorTest, ALongAnswerIsCutInTheMessageButKeptWhole) {
  ApiResponse response;
  response.status = 401;
  // 64 KiB of text and then more, the cut falling inside a character.
  response.body = std::string(64 * 1024 - 1, 'x') + "\u00e9" + std::string(100, 'y');
  ApiError error = response_body_value(response);
  EXPECT_EQ(format_api_error(error), "401 " + std::string(64 * 1024 - 1, 'x') + "\u2026 (102 more bytes)");
  EXPECT_EQ(error.body, Json(response.body));
  EXPECT_EQ(*error.detail, response.body);

  response.body = std::string(64 * 1024, 'z');
  EXPECT_EQ(format_api_error(response_body_value(response)), "401 " + response.body);
}

TEST(ApiErrorTest, DiagnosticsAreReadAndAnUnreadableOneEmptiesTheList) {
  Json good = {{"level", "schema"}, {"severity", "error"}, {"code", "E1"}, {"message", "bad value"}, {"line", 3}};
  ApiError read = response_body_value(
      ApiResponse{422, {}, Json{{"title", "Invalid"}, {"diagnostics", Json::array({good})}}.dump()});
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].level, Level::Schema);
  EXPECT_EQ(read.diagnostics[0].message, "bad value");
  EXPECT_EQ(read.diagnostics[0].line, 3u);

  ApiError dropped = response_body_value(ApiResponse{
      422,
      {},
      Json{{"code", "invalid"}, {"title", "Invalid"}, {"diagnostics", Json::array({good, "nonsense"})}}.dump()});
  EXPECT_THAT(dropped.diagnostics, IsEmpty());
  EXPECT_EQ(dropped.code, "invalid");
  EXPECT_EQ(format_api_error(dropped), "422 Invalid (invalid)");
}

// --- Decoding and the wrappers ---

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DecodeTest, BodiesBecomeJsonValues) {
  EXPECT_TRUE(decode_json_body("").is_null());
  EXPECT_EQ(decode_json_body(R"({"a":[1,2]})"), (Json{{"a", {1, 2}}}));
  EXPECT_EQ(decode_json_body("not json"), Json("not json"));
  EXPECT_EQ(decode_json_body(" "), Json(" "));
  EXPECT_EQ(decode_json_body("{\"a\":1} trailing"), Json("{\"a\":1} trailing"));
  // A NUL byte ends nothing: the whole text is not one JSON value.
  const std::string nul(R"({"display_name":"x"})"
                        "\0GARBAGE",
                        28);
  EXPECT_EQ(decode_json_body(nul), Json(nul));
  EXPECT_EQ(decode_json_body(std::string("{}\0", 3)), Json(std::string("{}\0", 3)));
  EXPECT_EQ(decode_json_body("{\"a\":1} \n\t"), (Json{{"a", 1}}));
}

TEST(DecodeTest, NestingDeeperThan128LevelsIsNotTakenAsJson) {
  std::string ok = nested_arrays(kMaxServiceJsonDepth);
  ASSERT_TRUE(parse_service_json(ok).has_value());
  EXPECT_TRUE(decode_json_body(ok).is_array());

  // Brackets inside strings do not count.
  std::string in_string = "[\"" + std::string(500, '[') + "\"]";
  EXPECT_TRUE(parse_service_json(in_string).has_value());

  std::string deep = nested_arrays(kMaxServiceJsonDepth + 1);
  EXPECT_FALSE(parse_service_json(deep).has_value());
  EXPECT_EQ(decode_json_body(deep), Json(deep));

  // A hostile answer of a million levels: no DOM is built, printing is safe.
  std::string hostile = "{\"a\":" + nested_arrays(1'000'000) + "}";
  Json value = decode_json_body(hostile);
  ASSERT_TRUE(value.is_string());
  EXPECT_EQ(value.dump().size(), hostile.size() + 2 + 2);  // quotes plus the escaped quotes of "a"
  ApiError error = response_body_value(ApiResponse{500, {}, hostile});
  EXPECT_TRUE(error.body.is_string());
  EXPECT_EQ(error.title, "HTTP 500");
}

TEST_F(ApiTest, SendJsonDecodesTheAnswer) {
  transport.reply(204);
  transport.reply(200, "plain text");
  Result<Json> empty = send_json(ctx, request_new(ApiMethod::Delete, "/api/v1/pins/1"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->is_null());
  Result<Json> text = send_json(ctx, request_new(ApiMethod::Get, "/api/v1/x"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, Json("plain text"));
}

TEST_F(ApiTest, WrappersBuildTheirRequests) {
  transport.reply(200, R"({"id":1})");
  transport.reply(200, "{}");
  transport.reply(200, "{}");
  transport.reply(200, "{}");
  EXPECT_EQ(*api_get(ctx, "/api/v1/hosts?sort=name"), (Json{{"id", 1}}));
  ASSERT_TRUE(api_post(ctx, "/api/v1/pins", Json{{"b", 1}, {"a", "x y"}}).ok());
  ASSERT_TRUE(api_patch(ctx, "/api/v1/hosts/a", Json{{"labels", Json::object()}}).ok());
  ASSERT_TRUE(api_delete(ctx, "/api/v1/pins/3").ok());

  const auto& r = transport.requests;
  EXPECT_EQ(r[0].method, ApiMethod::Get);
  EXPECT_EQ(r[0].path, "/api/v1/hosts?sort=name");
  EXPECT_THAT(r[0].headers, IsEmpty());
  EXPECT_EQ(r[0].body, std::nullopt);
  EXPECT_EQ(r[0].agent.has_value(), false);

  EXPECT_EQ(r[1].method, ApiMethod::Post);
  EXPECT_EQ(r[1].body, R"({"a":"x y","b":1})");
  EXPECT_EQ(header_values(r[1], "content-type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(r[1].headers.front().first, "content-type");

  EXPECT_EQ(r[2].method, ApiMethod::Patch);
  EXPECT_EQ(r[2].body, R"({"labels":{}})");
  EXPECT_EQ(header_values(r[2], "idempotency-key").size(), 0u);

  EXPECT_EQ(r[3].method, ApiMethod::Delete);
  EXPECT_EQ(r[3].body, std::nullopt);
}

TEST_F(ApiTest, PatchIsNotRepeatedAfter503) {
  transport.reply(503);
  Result<Json> answer = api_patch(ctx, "/api/v1/hosts/a", Json::object());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(find_api_error(answer.error())->status, 503);
  EXPECT_EQ(transport.requests.size(), 1u);
}

TEST_F(ApiTest, GetOptionalTurnsOnly404IntoNothing) {
  transport.reply(404, R"({"title":"Not Found"})");
  transport.reply(200, R"({"name":"a"})");
  transport.reply(403, R"({"title":"Forbidden"})");
  Result<std::optional<Json>> missing = api_get_optional(ctx, "/api/v1/hosts/a");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  Result<std::optional<Json>> found = api_get_optional(ctx, "/api/v1/hosts/a");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(**found, (Json{{"name", "a"}}));
  Result<std::optional<Json>> forbidden = api_get_optional(ctx, "/api/v1/hosts/a");
  ASSERT_FALSE(forbidden.ok());
  EXPECT_EQ(forbidden.error().display_alternate(), "403 Forbidden");

  for (int i = 0; i < 3; ++i) transport.fail("connection refused");
  Result<std::optional<Json>> unreachable = api_get_optional(ctx, "/api/v1/hosts/a");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().display_alternate(), "connection refused");
}

TEST_F(ApiTest, GetBytesReturnsTheRawBody) {
  std::string archive("\x1f\x8b\x00\xff", 4);
  transport.reply(200, archive, {{"content-type", "application/gzip"}});
  transport.reply(500, "oops");
  EXPECT_EQ(*api_get_bytes(ctx, "/api/v1/revisions/3/archive"), archive);
  Result<std::string> failed = api_get_bytes(ctx, "/api/v1/revisions/4/archive");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display_alternate(), "500 oops");
  EXPECT_THAT(transport.paths(), ElementsAre("/api/v1/revisions/3/archive", "/api/v1/revisions/4/archive"));
  // Bytes are bounded as an archive unless the caller names another kind;
  // JSON answers keep the smaller limit.
  EXPECT_EQ(transport.requests[0].answer, AnswerKind::Archive);
  transport.reply(200, "\0asm");
  transport.reply(200, "{}");
  ASSERT_TRUE(api_get_bytes(ctx, "/api/v1/catalog/telegraf/1/wasm/x", AnswerKind::Module).ok());
  ASSERT_TRUE(api_get(ctx, "/api/v1/me").ok());
  EXPECT_EQ(transport.requests[2].answer, AnswerKind::Module);
  EXPECT_EQ(transport.requests[3].answer, AnswerKind::Json);
}

TEST_F(ApiTest, ContextFormUsesTheContextsTransportAndClock) {
  auto shared = std::make_shared<FakeTransport>();
  shared->reply(503);
  shared->reply(200, "[]");
  CommandContext ctx;
  ctx.transport = shared;
  ctx.clock = &clock;
  Result<Json> answer = api_get(ctx, "/api/v1/releases");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, Json::array());
  EXPECT_EQ(shared->requests.size(), 2u);
  EXPECT_THAT(sleeps(), ElementsAre(milliseconds(1000)));
}

TEST(ResponseTest, HeaderLookupAndSuccess) {
  ApiResponse response{200, {{"ETag", ""}, {"etag", "second"}, {"X-A", "1"}}, ""};
  EXPECT_EQ(response.header("etag"), "");
  EXPECT_EQ(response.header("x-a"), "1");
  EXPECT_EQ(response.header("x-b"), std::nullopt);
  for (uint16_t status : {200, 204, 299}) EXPECT_TRUE(response_is_success(ApiResponse{status, {}, ""}));
  for (uint16_t status : {199, 300, 304, 404}) EXPECT_FALSE(response_is_success(ApiResponse{status, {}, ""}));
}

TEST(BuilderTest, CloneIsDeep) {
  ApiRequest request = request_header(request_new(ApiMethod::Post, "/agent/v1/enroll"), "authorization", "Bearer t");
  request.body = "x";
  request.agent = AgentTarget{"https://agent", ClientIdentity{"/c.pem", "/k.pem"}};
  ApiRequest copy = request;
  request.headers.clear();
  request.agent->identity->cert_path = "/other";
  EXPECT_EQ(copy.path, "/agent/v1/enroll");
  EXPECT_THAT(copy.headers, ElementsAre(Headers::value_type{"authorization", "Bearer t"}));
  EXPECT_EQ(copy.body, "x");
  EXPECT_EQ(copy.agent->agent_url, "https://agent");
  EXPECT_EQ(copy.agent->identity->cert_path, "/c.pem");
}

// --- Encoding ---

TEST(EncodeTest, EncodeComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"a b+c/d", "a%20b%2Bc%2Fd"},
      {"\xC3\xA9", "%C3%A9"},
      {"~", "%7E"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"%", "%25"},
      {"a?b=c&d#", "a%3Fb%3Dc%26d%23"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(encode_component(text), encoded) << text;
}

TEST(EncodeTest, PathWithQuery) {
  EXPECT_EQ(path_with_query("/api/v1/hosts", {{"selector", "env=prod"}, {"kind", std::nullopt}, {"sort", "name"}}),
            "/api/v1/hosts?selector=env%3Dprod&sort=name");
  EXPECT_EQ(path_with_query("/api/v1/hosts", {{"kind", std::nullopt}}), "/api/v1/hosts");
  EXPECT_EQ(path_with_query("/api/v1/hosts", {}), "/api/v1/hosts");
  EXPECT_EQ(path_with_query("/p", {{"q", "a b+c"}, {"empty", ""}, {"k y", "~"}}), "/p?q=a+b%2Bc&empty=&k+y=%7E");
}

// --- Paging ---

TEST_F(ApiTest, ListAllMergesThreePages) {
  transport.reply_json({{"items", {1, 2}}, {"next_cursor", "c/1"}, {"total", 5}});
  transport.reply_json({{"items", {3}}, {"next_cursor", "c+2"}, {"total", 5}});
  transport.reply_json({{"items", {4, 5}}, {"next_cursor", nullptr}, {"total", 5}, {"as_of", "t3"}});
  Result<Json> all = api_list_all(ctx, "/api/v1/hosts");
  ASSERT_TRUE(all.ok()) << all.error().display_alternate();
  EXPECT_EQ(*all, (Json{{"items", {1, 2, 3, 4, 5}}, {"next_cursor", nullptr}, {"total", 5}, {"as_of", "t3"}}));
  EXPECT_THAT(transport.paths(), ElementsAre("/api/v1/hosts?limit=1000", "/api/v1/hosts?limit=1000&cursor=c%2F1",
                                             "/api/v1/hosts?limit=1000&cursor=c%2B2"));
}

TEST_F(ApiTest, ListAllAppendsToAnExistingQuery) {
  transport.reply_json({{"items", Json::array()}});
  ASSERT_TRUE(api_list_all(ctx, "/api/v1/hosts?selector=a%3Db").ok());
  EXPECT_THAT(transport.paths(), ElementsAre("/api/v1/hosts?selector=a%3Db&limit=1000"));
}

TEST_F(ApiTest, ListAllEndsWithoutNextCursorAndToleratesOddPages) {
  // Missing next_cursor ends the paging; the result still has a null one.
  transport.reply_json({{"items", {"a", "b", "c"}}});
  EXPECT_EQ(*api_list_all(ctx, "/x"), (Json{{"items", {"a", "b", "c"}}, {"next_cursor", nullptr}}));
  // An array instead of a page.
  transport.reply_json(Json::array({1, 2}));
  EXPECT_EQ(*api_list_all(ctx, "/x"), (Json{{"items", Json::array()}, {"next_cursor", nullptr}}));
  // items that are not an array add nothing; a number as cursor ends the paging.
  transport.reply_json({{"items", "nope"}, {"next_cursor", 3}});
  EXPECT_EQ(*api_list_all(ctx, "/x"), (Json{{"items", Json::array()}, {"next_cursor", nullptr}}));
}

TEST_F(ApiTest, ListAllFollowsAnEmptyCursor) {
  transport.reply_json({{"items", {1}}, {"next_cursor", ""}});
  transport.reply_json({{"items", {2}}, {"next_cursor", nullptr}});
  EXPECT_EQ((*api_list_all(ctx, "/x"))["items"], Json({1, 2}));
  EXPECT_THAT(transport.paths(), ElementsAre("/x?limit=1000", "/x?limit=1000&cursor="));
}

TEST_F(ApiTest, ListAllStopsWhenTheServiceRepeatsACursor) {
  transport.reply_json({{"items", {1}}, {"next_cursor", "abc"}});
  transport.reply_json({{"items", {2}}, {"next_cursor", "abc"}});
  Result<Json> looped = api_list_all(ctx, "/api/v1/hosts");
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error().display_alternate(),
            "listing /api/v1/hosts does not end: the service sent the cursor \"abc\" a second time");
  EXPECT_EQ(transport.requests.size(), 2u);
}

TEST_F(ApiTest, ListAllStopsOnACursorCycle) {
  transport.reply_json({{"items", {1}}, {"next_cursor", "a"}});
  transport.reply_json({{"items", {2}}, {"next_cursor", "b"}});
  transport.reply_json({{"items", {3}}, {"next_cursor", "a"}});
  Result<Json> looped = api_list_all(ctx, "/x");
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error().display_alternate(),
            "listing /x does not end: the service sent the cursor \"a\" a second time");
}

TEST_F(ApiTest, ListAllPassesAPageErrorThrough) {
  transport.reply_json({{"items", {1}}, {"next_cursor", "n"}});
  transport.reply(400, R"({"title":"Bad Request","detail":"bad cursor"})");
  Result<Json> failed = api_list_all(ctx, "/x");
  ASSERT_FALSE(failed.ok());
  ASSERT_NE(find_api_error(failed.error()), nullptr);
  EXPECT_EQ(failed.error().display_alternate(), "400 bad cursor");
}

// Reading ahead: the next page is asked for while this one's items are taken.
std::vector<std::string> texts_of(std::span<const std::string_view> page) { return {page.begin(), page.end()}; }

TEST_F(ApiTest, ReadingAheadKeepsThePagesInTurn) {
  transport.reply_json({{"items", {1, 2}}, {"next_cursor", "c/1"}, {"total", 5}});
  transport.reply_json({{"items", {3}}, {"next_cursor", "c+2"}});
  transport.reply_json({{"items", {4, 5}}, {"next_cursor", nullptr}, {"as_of", "t3"}});
  std::vector<std::string> items;
  const PageItemTextsSink keep = [&](std::span<const std::string_view> page) {
    for (std::string& text : texts_of(page)) items.push_back(std::move(text));
    return ok_status();
  };
  Result<Json> last = api_list_page_texts(ctx, "/api/v1/hosts", keep, ListReading::Ahead);
  ASSERT_TRUE(last.ok()) << last.error().display_alternate();
  EXPECT_EQ(*last, (Json{{"next_cursor", nullptr}, {"as_of", "t3"}}));
  EXPECT_THAT(items, ElementsAre("1", "2", "3", "4", "5"));
  EXPECT_THAT(transport.paths(), ElementsAre("/api/v1/hosts?limit=1000", "/api/v1/hosts?limit=1000&cursor=c%2F1",
                                             "/api/v1/hosts?limit=1000&cursor=c%2B2"));
}

TEST_F(ApiTest, ReadingAheadEndsOnTheSinksErrorWithThePageInFlightRead) {
  transport.reply_json({{"items", {1}}, {"next_cursor", "a"}});
  transport.reply_json({{"items", {2}}, {"next_cursor", "b"}});
  const PageItemTextsSink refuse = [](std::span<const std::string_view>) -> Status {
    return Error::msg("writing: broken pipe");
  };
  Result<Json> failed = api_list_page_texts(ctx, "/x", refuse, ListReading::Ahead);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display_alternate(), "writing: broken pipe");
  // The page asked for ahead is read to its end; none after it is asked for.
  EXPECT_THAT(transport.paths(), ElementsAre("/x?limit=1000", "/x?limit=1000&cursor=a"));
}

TEST_F(ApiTest, ReadingAheadPassesAPageErrorThrough) {
  transport.reply_json({{"items", {1}}, {"next_cursor", "n"}});
  transport.reply_json({{"items", {2}}, {"next_cursor", "m"}});
  transport.reply(400, R"({"title":"Bad Request","detail":"bad cursor"})");
  size_t pages = 0;
  const PageItemTextsSink count = [&](std::span<const std::string_view>) {
    ++pages;
    return ok_status();
  };
  Result<Json> failed = api_list_page_texts(ctx, "/x", count, ListReading::Ahead);
  ASSERT_FALSE(failed.ok());
  ASSERT_NE(find_api_error(failed.error()), nullptr);
  EXPECT_EQ(failed.error().display_alternate(), "400 bad cursor");
  EXPECT_EQ(pages, 2u);
}

// --- Operation waits ---

class WaitTest : public ApiTest {
 protected:
  WaitTest() {
    auto writer = std::make_unique<StringWriter>();
    err = writer.get();
    ctx.err = std::move(writer);
    ctx.poll_interval = milliseconds(2000);
  }
  StringWriter* err;
};

TEST_F(WaitTest, PrintsOnlyWhenTheLineChangesAndEndsOnSucceeded) {
  Json start = {{"id", "op/1"}, {"kind", "validate"}, {"state", "running"}, {"progress", 0.456}};
  transport.reply_json({{"id", "op/1"}, {"kind", "validate"}, {"state", "running"}, {"progress", 0.456}});
  transport.reply_json({{"id", "op/1"}, {"kind", "validate"}, {"state", "running"}, {"progress", 1}});
  transport.reply_json({{"id", "op/1"}, {"kind", "validate"}, {"state", "succeeded"}, {"result", 7}});
  Result<Json> done = wait_for_operation(ctx, start);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ((*done)["result"], 7);
  EXPECT_EQ(err->text(), "validate running: 46%\nvalidate running: 100%\n");
  EXPECT_THAT(transport.paths(),
              ElementsAre("/api/v1/operations/op%2F1", "/api/v1/operations/op%2F1", "/api/v1/operations/op%2F1"));
  EXPECT_THAT(sleeps(), ElementsAre(milliseconds(2000), milliseconds(2000), milliseconds(2000)));
}

TEST_F(WaitTest, AFailedOperationIsReturnedNotAnError) {
  transport.reply_json({{"id", "9"}, {"state", "failed"}, {"error", "boom"}});
  Result<Json> done = wait_for_operation(ctx, Json{{"id", "9"}, {"state", "queued"}});
  ASSERT_TRUE(done.ok());
  EXPECT_EQ((*done)["state"], "failed");
  EXPECT_EQ(err->text(), "operation queued\n");
}

TEST_F(WaitTest, AFinalAnswerNeedsNoRequest) {
  for (const char* state : {"succeeded", "failed"}) {
    Result<Json> done = wait_for_operation(ctx, Json{{"id", "1"}, {"state", state}});
    ASSERT_TRUE(done.ok());
    EXPECT_EQ((*done)["state"], state);
  }
  EXPECT_THAT(transport.requests, IsEmpty());
  EXPECT_EQ(err->text(), "");
  EXPECT_THAT(sleeps(), IsEmpty());
}

TEST_F(WaitTest, NoOperationId) {
  for (const Json& answer : {Json{{"state", "running"}}, Json{{"id", 5}}, Json("x")}) {
    Result<Json> done = wait_for_operation(ctx, answer);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().display_alternate(), "no operation id in " + answer.dump());
  }
  EXPECT_EQ(wait_for_operation(ctx, Json{{"state", "running"}}).error().display_alternate(),
            R"(no operation id in {"state":"running"})");
}

TEST_F(WaitTest, ProgressLines) {
  const std::pair<Json, const char*> cases[] = {
      {Json{{"kind", "validate"}, {"state", "running"}}, "validate running"},
      {Json{{"state", "running"}}, "operation running"},
      {Json{{"kind", 3}, {"state", 4}}, "operation "},
      {Json{{"kind", "validate"}, {"state", "running"}, {"progress", "0.5"}}, "validate running"},
      {Json{{"kind", "k"}, {"state", "s"}, {"progress", 0.125}}, "k s: 12%"},  // 12.5 rounds to even
      {Json{{"kind", "k"}, {"state", "s"}, {"progress", 0.375}}, "k s: 38%"},  // 37.5 rounds to even
      {Json{{"kind", "k"}, {"state", "s"}, {"progress", 0}}, "k s: 0%"},
  };
  for (const auto& [operation, line] : cases) {
    SCOPED_TRACE(line);
    err->clear();
    Json start = operation;
    start["id"] = "1";
    transport.reply_json({{"id", "1"}, {"state", "succeeded"}});
    ASSERT_TRUE(wait_for_operation(ctx, start).ok());
    EXPECT_EQ(err->text(), std::string(line) + "\n");
  }
}

TEST_F(WaitTest, APollErrorEndsTheWait) {
  transport.reply(500, R"({"title":"Internal"})");
  Result<Json> done = wait_for_operation(ctx, Json{{"id", "1"}, {"state", "running"}});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().display_alternate(), "500 Internal");
}

TEST_F(WaitTest, AFailingErrorStreamDoesNotStopTheWait) {
  ctx.err = std::make_unique<FailingWriter>(32);
  transport.reply_json({{"id", "1"}, {"state", "succeeded"}});
  EXPECT_TRUE(wait_for_operation(ctx, Json{{"id", "1"}, {"state", "running"}}).ok());
}

// --- Host to agent ---

struct AgentCase {
  const char* name;
  Json host;
  std::optional<std::string_view> kind;
  std::optional<Json> agent;  // else the error below
  const char* error;
  bool usage_error;
};

TEST_F(ApiTest, AgentOfHost) {
  Json telegraf = {{"kind", "telegraf"}, {"id", "a1"}};
  Json telegraf2 = {{"kind", "telegraf"}, {"id", "a3"}};
  Json vector = {{"kind", "vector"}, {"id", "a2"}};
  Json capital = {{"kind", "Telegraf"}, {"id", "a4"}};
  const AgentCase cases[] = {
      {"none", Json{{"agents", Json::array()}}, std::nullopt, std::nullopt, "host web 1 has no agents", false},
      {"no agents member", Json{{"name", "web 1"}}, std::nullopt, std::nullopt, "host web 1 has no agents", false},
      {"none of kind", Json{{"agents", Json::array({telegraf})}}, "vector", std::nullopt,
       "host web 1 has no vector agent", false},
      {"capitalised kind", Json{{"agents", Json::array({capital})}}, "telegraf", std::nullopt,
       "host web 1 has no telegraf agent", false},
      {"one", Json{{"agents", Json::array({vector})}}, std::nullopt, vector, "", false},
      {"one of kind", Json{{"agents", Json::array({telegraf, vector})}}, "telegraf", telegraf, "", false},
      {"several", Json{{"agents", Json::array({telegraf, vector})}}, std::nullopt, std::nullopt,
       "host web 1 has several agents; give --kind", true},
      {"several of kind", Json{{"agents", Json::array({telegraf, vector, telegraf2})}}, "telegraf", std::nullopt,
       "host web 1 has several telegraf agents", false},
  };
  for (const AgentCase& c : cases) {
    SCOPED_TRACE(c.name);
    transport.requests.clear();
    transport.reply_json(c.host);
    Result<Json> agent = agent_of_host(ctx, "web 1", c.kind);
    EXPECT_THAT(transport.paths(), ElementsAre("/api/v1/hosts/web%201"));
    if (c.agent) {
      ASSERT_TRUE(agent.ok()) << agent.error().display_alternate();
      EXPECT_EQ(*agent, *c.agent);
    } else {
      ASSERT_FALSE(agent.ok());
      EXPECT_EQ(agent.error().display_alternate(), c.error);
      EXPECT_EQ(agent.error().is<UsageError>(), c.usage_error);
    }
  }
}

TEST_F(ApiTest, AgentOfAnUnknownHostIsTheApiError) {
  transport.reply(404, R"({"title":"Not Found","detail":"no host x"})");
  Result<Json> agent = agent_of_host(ctx, "x", std::nullopt);
  ASSERT_FALSE(agent.ok());
  EXPECT_EQ(find_api_error(agent.error())->status, 404);
}

TEST(RetainAgentsTest, KeepsOrderAndFiltersExactly) {
  std::vector<Json> agents = {Json{{"kind", "vector"}, {"n", 1}}, Json{{"n", 2}}, Json{{"kind", "telegraf"}},
                              Json{{"kind", "vector"}, {"n", 4}}, Json("vector")};
  std::vector<Json> all = agents;
  retain_agents_of_kind(all, std::nullopt);
  EXPECT_EQ(all, agents);
  retain_agents_of_kind(agents, "vector");
  EXPECT_THAT(agents, ElementsAre(Json{{"kind", "vector"}, {"n", 1}}, Json{{"kind", "vector"}, {"n", 4}}));
}

}  // namespace
}  // namespace qm
