// The API client over the real HTTP transport against a loopback fake
// service: retries, idempotency keys and paging as they appear on the wire.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "quillctl/http.h"

namespace qm {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

struct SeenRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string idempotency_key;
  std::string authorization;
};

class FakeService {
 public:
  FakeService() {
    server_.Get("/api/v1/hosts", [this](const httplib::Request& req, httplib::Response& res) {
      int n = record(req);
      if (n == 1) {
        res.status = 503;
        res.set_header("Retry-After", "2");
        return;
      }
      if (!req.has_param("cursor")) {
        res.set_content(R"({"items":[{"name":"a"},{"name":"b"}],"next_cursor":"p/2+x"})", "application/json");
      } else if (req.get_param_value("cursor") == "p/2+x") {
        res.set_content(R"({"items":[{"name":"c"}],"next_cursor":"p3"})", "application/json");
      } else {
        res.set_content(R"({"items":[{"name":"d"}],"next_cursor":null,"total":4})", "application/json");
      }
    });
    server_.Post("/api/v1/changesets", [this](const httplib::Request& req, httplib::Response& res) {
      int n = record(req);
      if (n <= 2) {
        res.status = n == 1 ? 503 : 429;
        res.set_header("Retry-After", "0");
        return;
      }
      res.status = 201;
      res.set_content(R"({"id":"CS-7"})", "application/json");
    });
    server_.Post("/api/v1/tokens", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 503;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;  // nothing listens: every request of the test fails
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the server runs, so wait for it to start.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeService() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  int record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({req.method, req.target, req.get_header_value("idempotency-key"),
                     req.get_header_value("authorization")});
    int count = 0;
    for (const auto& s : seen_) count += s.method == req.method && s.target.rfind(req.path, 0) == 0;
    return count;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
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

std::vector<std::string> targets(const std::vector<SeenRequest>& seen) {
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

  FakeService service;
  FakeClock clock;
};

TEST_F(ApiHttpTest, PagingFollowsCursorsAfterA503) {
  HttpTransport transport = make_transport(service.url());
  Result<Json> all = api_list_all(transport, clock, "/api/v1/hosts");
  ASSERT_TRUE(all.ok()) << all.error().display_alternate();
  EXPECT_EQ(*all, Json::parse(R"({"items":[{"name":"a"},{"name":"b"},{"name":"c"},{"name":"d"}],
                                  "next_cursor":null,"total":4})"));
  EXPECT_THAT(
      targets(service.seen()),
      ElementsAre("GET /api/v1/hosts?limit=1000", "GET /api/v1/hosts?limit=1000",
                  "GET /api/v1/hosts?limit=1000&cursor=p%2F2%2Bx", "GET /api/v1/hosts?limit=1000&cursor=p3"));
  EXPECT_THAT(clock.sleeps(), ElementsAre(milliseconds(2000)));
  for (const auto& s : service.seen()) EXPECT_EQ(s.authorization, "Bearer qm_test_token");
}

TEST_F(ApiHttpTest, PostRetriesCarryOneIdempotencyKey) {
  HttpTransport transport = make_transport(service.url());
  Result<Json> created = api_post(transport, clock, "/api/v1/changesets", Json{{"title", "t"}});
  ASSERT_TRUE(created.ok()) << created.error().display_alternate();
  EXPECT_EQ(*created, (Json{{"id", "CS-7"}}));
  std::vector<SeenRequest> seen = service.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].idempotency_key.size(), 36u);
  for (const auto& s : seen) EXPECT_EQ(s.idempotency_key, seen[0].idempotency_key);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(ApiHttpTest, TokenPostIsSentOnceOn503) {
  HttpTransport transport = make_transport(service.url());
  Result<Json> created = api_post(transport, clock, "/api/v1/tokens", Json{{"name", "ci"}});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().display_alternate(), "503 HTTP 503");
  std::vector<SeenRequest> seen = service.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].idempotency_key, "");
}

TEST_F(ApiHttpTest, RefusedConnectionsAreTriedThreeTimes) {
  UnusedPort unused;
  int port = unused.port();
  ASSERT_NE(port, 0);
  HttpTransport transport = make_transport("http://127.0.0.1:" + std::to_string(port));
  Result<Json> answer = api_get(transport, clock, "/api/v1/me");
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error().display_alternate(),
              ::testing::StartsWith("GET http://127.0.0.1:" + std::to_string(port) + "/api/v1/me"));
  EXPECT_THAT(clock.sleeps(), ElementsAre(milliseconds(500), milliseconds(1000)));
}

}  // namespace
}  // namespace qm
