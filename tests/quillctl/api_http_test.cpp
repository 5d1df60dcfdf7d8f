// The API client over the real HTTP transport against a loopback fake
// service: retries, idempotency keys and paging as they appear on the wire.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "quillctl/http.h"
#include "support/fake_clock.h"
#include "support/fake_service.h"
#include "wire_server.h"

namespace qm {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

// A context whose transport and clock are the test's own.
CommandContext context_of(Transport& transport, Clock& clock) {
  CommandContext ctx;
  ctx.transport = std::shared_ptr<Transport>(&transport, [](Transport*) {});
  ctx.clock = &clock;
  return ctx;
}

// The service's routes for these tests, on the shared fake service.
class ScriptedService {
 public:
  ScriptedService() {
    service_.route("GET", "/api/v1/hosts", [this](const test::RecordedRequest& req) {
      test::FakeResponse res;
      if (count("GET", req.path) == 1) {
        res.status = 503;
        res.headers = {{"Retry-After", "2"}};
        return res;
      }
      if (req.query == "limit=1000") {
        res.body = R"({"items":[{"name":"a"},{"name":"b"}],"next_cursor":"p/2+x"})";
      } else if (req.query == "limit=1000&cursor=p%2F2%2Bx") {
        res.body = R"({"items":[{"name":"c"}],"next_cursor":"p3"})";
      } else {
        res.body = R"({"items":[{"name":"d"}],"next_cursor":null,"total":4})";
      }
      return res;
    });
    service_.route("POST", "/api/v1/changesets", [this](const test::RecordedRequest& req) {
      test::FakeResponse res;
      int n = count("POST", req.path);
      if (n <= 2) {
        res.status = n == 1 ? 503 : 429;
        res.headers = {{"Retry-After", "0"}};
        return res;
      }
      res.status = 201;
      res.body = R"({"id":"CS-7"})";
      return res;
    });
    service_.route_json("POST", "/api/v1/tokens", 503, "");
  }

  std::string url() const { return service_.url(); }
  std::vector<test::RecordedRequest> seen() const { return service_.requests(); }

 private:
  // How many requests of that method and path arrived so far, this one included.
  int count(const std::string& method, const std::string& path) const {
    int n = 0;
    for (const auto& r : service_.requests()) n += r.method == method && r.path == path;
    return n;
  }

  test::FakeService service_;
};

// A loopback port nothing listens on: bound without listen, so connecting is
// refused while the socket holds the port.
class UnusedPort {
 public:
  UnusedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~UnusedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::vector<std::string> targets(const std::vector<test::RecordedRequest>& seen) {
  std::vector<std::string> out;
  for (const auto& s : seen) out.push_back(s.method + " " + s.target);
  return out;
}

class ApiHttpTest : public ::testing::Test {
 protected:
  HttpTransport make_transport(const std::string& url) {
    Result<HttpTransport> transport = build_http_client(url + "/", "qm_test_token", std::nullopt);
    EXPECT_TRUE(transport.ok());
    return std::move(transport).value();
  }

  ScriptedService service;
  FakeClock clock;
};

TEST_F(ApiHttpTest, PagingFollowsCursorsAfterA503) {
  HttpTransport transport = make_transport(service.url());
  Result<Json> all = api_list_all(context_of(transport, clock), "/api/v1/hosts");
  ASSERT_TRUE(all.ok()) << all.error().display_alternate();
  EXPECT_EQ(*all, Json::parse(R"({"items":[{"name":"a"},{"name":"b"},{"name":"c"},{"name":"d"}],
                                  "next_cursor":null,"total":4})"));
  EXPECT_THAT(targets(service.seen()),
              ElementsAre("GET /api/v1/hosts?limit=1000", "GET /api/v1/hosts?limit=1000",
                          "GET /api/v1/hosts?limit=1000&cursor=p%2F2%2Bx", "GET /api/v1/hosts?limit=1000&cursor=p3"));
  EXPECT_THAT(clock.sleeps(), ElementsAre(milliseconds(2000)));
  for (const auto& s : service.seen()) EXPECT_EQ(s.header("authorization"), "Bearer qm_test_token");
}

TEST_F(ApiHttpTest, PostRetriesCarryOneIdempotencyKey) {
  HttpTransport transport = make_transport(service.url());
  Result<Json> created = api_post(context_of(transport, clock), "/api/v1/changesets", Json{{"title", "t"}});
  ASSERT_TRUE(created.ok()) << created.error().display_alternate();
  EXPECT_EQ(*created, (Json{{"id", "CS-7"}}));
  std::vector<test::RecordedRequest> seen = service.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header("idempotency-key").size(), 36u);
  for (const auto& s : seen) EXPECT_EQ(s.header("idempotency-key"), seen[0].header("idempotency-key"));
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(ApiHttpTest, TokenPostIsSentOnceOn503) {
  HttpTransport transport = make_transport(service.url());
  Result<Json> created = api_post(context_of(transport, clock), "/api/v1/tokens", Json{{"name", "ci"}});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().display_alternate(), "503 HTTP 503");
  std::vector<test::RecordedRequest> seen = service.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].has_header("idempotency-key"));
}

TEST_F(ApiHttpTest, RefusedConnectionsAreTriedThreeTimes) {
  UnusedPort unused;
  int port = unused.port();
  ASSERT_NE(port, 0);
  HttpTransport transport = make_transport("http://127.0.0.1:" + std::to_string(port));
  Result<Json> answer = api_get(context_of(transport, clock), "/api/v1/me");
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error().display_alternate(),
              ::testing::StartsWith("GET http://127.0.0.1:" + std::to_string(port) + "/api/v1/me"));
  EXPECT_THAT(clock.sleeps(), ElementsAre(milliseconds(500), milliseconds(1000)));
}

// --- one send, one request on the wire -----------------------------------------

using test::WireServer;
using test::WireStep;
using Action = WireStep::Action;

WireStep too_many() { return WireStep{Action::Answer, 429, "", "retry-after: 0\r\n"}; }
WireStep ok_json(std::string body) { return WireStep{Action::Answer, 200, std::move(body), ""}; }
WireStep hang_up() { return WireStep{Action::CloseWithoutAnswer, 0, "", ""}; }

TEST_F(ApiHttpTest, AConnectionClosedUnderARequestEndsThatSend) {
  // 429, 429 on a kept-alive connection, which the server then closes under
  // the third request: the third send fails and is the last one, since
  // failed sends count towards the same limit of three.
  WireServer server({too_many(), too_many(), hang_up(), ok_json(R"({"display_name":"x"})")});
  HttpTransport transport = make_transport(server.url());
  Result<Json> me = api_get(context_of(transport, clock), "/api/v1/me");
  ASSERT_FALSE(me.ok());
  EXPECT_THAT(me.error().display_alternate(), ::testing::StartsWith("GET " + server.url() + "/api/v1/me: "));
  EXPECT_THAT(server.request_lines(),
              ElementsAre("GET /api/v1/me HTTP/1.1", "GET /api/v1/me HTTP/1.1", "GET /api/v1/me HTTP/1.1"));
  EXPECT_THAT(server.connections(), ElementsAre(1, 1, 1));
}

TEST_F(ApiHttpTest, RequestsThatMayNotBeRepeatedNeverShareAConnection) {
  struct Case {
    ApiMethod method;
    std::string path;
  };
  const std::vector<Case> cases = {
      {ApiMethod::Post, "/api/v1/tokens"},    {ApiMethod::Post, "/api/v1/enrollment-tokens"},
      {ApiMethod::Put, "/api/v1/secrets/a"},  {ApiMethod::Patch, "/api/v1/hosts/h"},
      {ApiMethod::Delete, "/api/v1/hosts/h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A GET leaves a kept-alive connection behind; the server closes the
    // next one under the request without answering.
    WireServer server({ok_json("{}"), hang_up(), ok_json("{}")});
    HttpTransport transport = make_transport(server.url());
    ASSERT_TRUE(api_get(context_of(transport, clock), "/api/v1/me").ok());
    ApiRequest request = request_new(c.method, c.path);
    if (c.method != ApiMethod::Delete) request = request_json_body(std::move(request), Json::object());
    Result<ApiResponse> sent = send_with_retries(context_of(transport, clock), std::move(request));
    ASSERT_FALSE(sent.ok());
    // Once on the wire, on a connection of its own, and not again.
    ASSERT_EQ(server.request_lines().size(), 2u);
    EXPECT_THAT(server.connections(), ElementsAre(1, 2));

    // A connection it opened is not kept for what comes next either.
    WireServer answering({ok_json("{}"), ok_json("{}")});
    HttpTransport again = make_transport(answering.url());
    request = request_new(c.method, c.path);
    ASSERT_TRUE(send_with_retries(context_of(again, clock), std::move(request)).ok());
    ASSERT_TRUE(api_get(context_of(again, clock), "/api/v1/me").ok());
    EXPECT_THAT(answering.connections(), ElementsAre(1, 2));
  }
}

TEST_F(ApiHttpTest, PagedReadsKeepTheirConnection) {
  WireServer server({ok_json(R"({"items":[1],"next_cursor":"b"})"), ok_json(R"({"items":[2],"next_cursor":null})")});
  HttpTransport transport = make_transport(server.url());
  Result<Json> all = api_list_all(context_of(transport, clock), "/api/v1/hosts");
  ASSERT_TRUE(all.ok()) << all.error().display_alternate();
  EXPECT_EQ((*all)["items"], Json::parse("[1,2]"));
  EXPECT_THAT(server.connections(), ElementsAre(1, 1));
}

TEST_F(ApiHttpTest, ARepeatablePostIsRepeatedOnlyByTheRetryRule) {
  // A repeatable POST on a kept-alive connection that dies under it: the
  // retry loop sends it again (same key), libcurl does not on its own.
  WireServer server({ok_json("{}"), hang_up(), ok_json(R"({"id":"CS-8"})")});
  HttpTransport transport = make_transport(server.url());
  ASSERT_TRUE(api_get(context_of(transport, clock), "/api/v1/me").ok());
  Result<Json> created = api_post(context_of(transport, clock), "/api/v1/changesets", Json{{"title", "t"}});
  ASSERT_TRUE(created.ok()) << created.error().display_alternate();
  EXPECT_EQ(server.request_lines().size(), 3u);
  EXPECT_THAT(clock.sleeps(), ElementsAre(milliseconds(500)));
}

}  // namespace
}  // namespace qm
