#include "quillctl/http.h"

#include <algorithm>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "raw_http_server.h"
#include "scratch.h"
#include "support/fake_service.h"
#include "support/tls_fixtures.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::RawHttpServer;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;

constexpr const char* kToken = "qm_secret_token_123";

struct RawRequest {
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  std::vector<std::string> values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [key, value] : headers) {
      if (key == name) out.push_back(value);
    }
    return out;
  }
};

RawRequest parse_raw(const std::string& raw) {
  RawRequest out;
  size_t head_end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, head_end);
  out.body = head_end == std::string::npos ? "" : raw.substr(head_end + 4);
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  out.request_line = line.substr(0, line.size() - 1);
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t start = line.find_first_not_of(' ', colon + 1);
    out.headers.emplace_back(name, start == std::string::npos ? "" : line.substr(start));
  }
  return out;
}

RawHttpServer::Handler answer(std::string raw) {
  return [raw = std::move(raw)](const std::string&) { return std::optional<std::string>(raw); };
}

ApiRequest request(ApiMethod method, std::string path) {
  ApiRequest r;
  r.method = method;
  r.path = std::move(path);
  return r;
}

ApiRequest agent_request(std::string path, std::optional<std::string> url,
                         std::optional<ClientIdentity> identity = std::nullopt) {
  ApiRequest r = request(ApiMethod::Post, std::move(path));
  r.agent = AgentTarget{std::move(url), std::move(identity)};
  return r;
}

HttpTransport make(std::optional<std::string> server, std::optional<std::string> token,
                   std::optional<fs::path> ca_cert = std::nullopt,
                   const ClientBuilder& builder = client_builder_with_user_agent()) {
  auto built = build_http_client(std::move(server), std::move(token), ca_cert, builder);
  if (!built.ok()) ADD_FAILURE() << built.error().display_alternate();
  return std::move(built).value();
}

// Every test starts without proxy settings from the outside.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "REQUEST_METHOD"}) {
      env_.unset(name);
    }
  }
  test::ScopedEnv env_;
};

// --- client settings -----------------------------------------------------------

TEST_F(HttpTest, ClientBuilderDefaults) {
  ClientBuilder builder = client_builder_with_user_agent();
  EXPECT_EQ(builder.user_agent, "quillctl/1.0.0-rc.2");
  EXPECT_EQ(builder.timeout, std::chrono::seconds(300));
  EXPECT_EQ(builder.system_ca_bundle, std::nullopt);
  EXPECT_TRUE(load_http_engine().ok());
}

TEST_F(HttpTest, ServerLosesEveryTrailingSlash) {
  EXPECT_EQ(make("https://a.example//", kToken).base_url(), "https://a.example");
  EXPECT_EQ(make("///", kToken).base_url(), "");
  EXPECT_EQ(make(std::nullopt, kToken).base_url(), std::nullopt);
}

// --- what goes on the wire -------------------------------------------------------

TEST_F(HttpTest, ServerRequestCarriesBearerThenItsOwnHeadersAndNothingElse) {
  RawHttpServer server(answer(RawHttpServer::reply(201, "{}")));
  HttpTransport transport = make(server.url() + "//", kToken);
  ApiRequest r = request(ApiMethod::Post, "/api/v1/things?x=1&y=%2F");
  r.headers = {
      {"accept", "application/json"}, {"x-dup", "1"}, {"x-dup", "2"}, {"authorization", "Basic own"}, {"x-empty", ""}};
  r.body = "{\"a\":1}";
  auto response = transport.send(r);
  ASSERT_TRUE(response.ok()) << response.error().display_alternate();
  EXPECT_EQ(response->status, 201);

  ASSERT_EQ(server.requests().size(), 1u);
  RawRequest sent = parse_raw(server.requests()[0]);
  EXPECT_EQ(sent.request_line, "POST /api/v1/things?x=1&y=%2F HTTP/1.1");
  EXPECT_EQ(sent.body, "{\"a\":1}");
  EXPECT_THAT(sent.values("user-agent"), ElementsAre("quillctl/1.0.0-rc.2"));
  EXPECT_THAT(sent.values("authorization"), ElementsAre(std::string("Bearer ") + kToken, "Basic own"));
  EXPECT_THAT(sent.values("accept"), ElementsAre("application/json"));
  EXPECT_THAT(sent.values("content-length"), ElementsAre("7"));
  EXPECT_THAT(sent.values("content-type"), IsEmpty());
  EXPECT_THAT(sent.values("expect"), IsEmpty());

  // The bearer comes first, then the request's headers in their order.
  std::vector<std::pair<std::string, std::string>> own;
  for (const auto& header : sent.headers) {
    if (header.first == "authorization" || header.first.rfind("x-", 0) == 0 || header.first == "accept") {
      own.push_back(header);
    }
  }
  EXPECT_THAT(own, ElementsAre(Pair("authorization", std::string("Bearer ") + kToken),
                               Pair("accept", "application/json"), Pair("x-dup", "1"), Pair("x-dup", "2"),
                               Pair("authorization", "Basic own"), Pair("x-empty", "")));
  // Nothing the request did not name, besides what HTTP itself needs.
  for (const auto& [name, value] : sent.headers) {
    EXPECT_THAT((std::vector<std::string>{"host", "user-agent", "authorization", "accept", "x-dup", "x-empty",
                                          "content-length"}),
                ::testing::Contains(name));
  }
}

TEST_F(HttpTest, MethodsPathsAndDefaultAccept) {
  struct Case {
    ApiMethod method;
    std::string path;
    std::optional<std::string> body;
    std::string request_line;
    std::optional<std::string> content_length;
  };
  const std::vector<Case> cases = {
      {ApiMethod::Get, "/api/v1/hosts", {}, "GET /api/v1/hosts HTTP/1.1", {}},
      {ApiMethod::Delete, "/api/v1/pins/7", {}, "DELETE /api/v1/pins/7 HTTP/1.1", {}},
      {ApiMethod::Put, "/api/v1/x", "[1]", "PUT /api/v1/x HTTP/1.1", "3"},
      {ApiMethod::Patch, "/api/v1/x", "{}", "PATCH /api/v1/x HTTP/1.1", "2"},
      {ApiMethod::Post, "/api/v1/x", {}, "POST /api/v1/x HTTP/1.1", "0"},
      // Dot segments reach the service as encoded.
      {ApiMethod::Get, "/api/v1/hosts/../tokens/./x", {}, "GET /api/v1/hosts/../tokens/./x HTTP/1.1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request_line);
    RawHttpServer server(answer(RawHttpServer::reply(200, "ok")));
    HttpTransport transport = make(server.url(), kToken);
    ApiRequest r = request(c.method, c.path);
    r.body = c.body;
    auto response = transport.send(r);
    ASSERT_TRUE(response.ok()) << response.error().display_alternate();
    ASSERT_EQ(server.requests().size(), 1u);
    RawRequest sent = parse_raw(server.requests()[0]);
    EXPECT_EQ(sent.request_line, c.request_line);
    EXPECT_THAT(sent.values("accept"), ElementsAre("*/*"));
    EXPECT_EQ(sent.body, c.body.value_or(""));
    if (c.content_length) {
      EXPECT_THAT(sent.values("content-length"), ElementsAre(*c.content_length));
    } else {
      EXPECT_THAT(sent.values("content-length"), IsEmpty());
    }
    EXPECT_THAT(sent.values("content-type"), IsEmpty());
  }
}

TEST_F(HttpTest, AnswersOfAnyStatusComeBackWithTheirHeaders) {
  RawHttpServer server(
      answer("HTTP/1.1 404 Not Found\r\nX-Mixed-Case: Yes\r\nX-Utf8: caf\xC3\xA9\r\nX-Tab: a\tb\r\n"
             "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\ncontent-length: 9\r\nconnection: close\r\n\r\nnot found"));
  HttpTransport transport = make(server.url(), kToken);
  auto response = transport.send(request(ApiMethod::Get, "/api/v1/hosts/x"));
  ASSERT_TRUE(response.ok()) << response.error().display_alternate();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "not found");
  EXPECT_THAT(response->headers, ElementsAre(Pair("x-mixed-case", "Yes"), Pair("x-utf8", ""), Pair("x-tab", "a\tb"),
                                             Pair("set-cookie", "a=1"), Pair("set-cookie", "b=2"),
                                             Pair("content-length", "9"), Pair("connection", "close")));
}

TEST_F(HttpTest, OnlyTheFinalHeadIsKept) {
  RawHttpServer server(answer("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n" + RawHttpServer::reply(200, "done")));
  HttpTransport transport = make(server.url(), kToken);
  auto response = transport.send(request(ApiMethod::Get, "/x"));
  ASSERT_TRUE(response.ok()) << response.error().display_alternate();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "done");
  EXPECT_FALSE(response->header("x-interim").has_value());
}

// --- targets -------------------------------------------------------------------

TEST_F(HttpTest, MissingSettingsAreReportedInOrder) {
  struct Case {
    std::optional<std::string> server, token;
    ApiRequest request;
    std::string message;
  };
  const std::string no_server = "no server: run `quillctl login --server URL`, or set QUILLCTL_SERVER";
  const std::string no_token = "no API token: run `quillctl login`, or set QUILLCTL_TOKEN";
  const std::vector<Case> cases = {
      {{}, {}, request(ApiMethod::Get, "/api/v1/me"), no_server},
      {{}, kToken, request(ApiMethod::Get, "/api/v1/me"), no_server},
      {"http://127.0.0.1:1", {}, request(ApiMethod::Get, "/api/v1/me"), no_token},
      {{}, kToken, agent_request("/agent/v1/enroll", std::nullopt), "no agent URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    HttpTransport transport = make(c.server, c.token);
    auto response = transport.send(c.request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().display_alternate(), c.message);
  }
}

TEST_F(HttpTest, AgentRequestsNeverCarryTheToken) {
  RawHttpServer listener(answer(RawHttpServer::reply(200, "{}")));
  RawHttpServer api(answer(RawHttpServer::reply(200, "{}")));
  HttpTransport transport = make(api.url() + "/", kToken);

  // With a URL of its own, trailing slashes trimmed.
  auto response = transport.send(agent_request("/agent/v1/enroll", listener.url() + "///"));
  ASSERT_TRUE(response.ok()) << response.error().display_alternate();
  // Without one, the server URL.
  ApiRequest own_auth = agent_request("/agent/v1/enroll", std::nullopt);
  own_auth.headers = {{"authorization", "Bearer enrollment"}};
  response = transport.send(own_auth);
  ASSERT_TRUE(response.ok()) << response.error().display_alternate();

  ASSERT_EQ(listener.requests().size(), 1u);
  RawRequest to_listener = parse_raw(listener.requests()[0]);
  EXPECT_EQ(to_listener.request_line, "POST /agent/v1/enroll HTTP/1.1");
  EXPECT_THAT(to_listener.values("authorization"), IsEmpty());
  ASSERT_EQ(api.requests().size(), 1u);
  RawRequest to_api = parse_raw(api.requests()[0]);
  EXPECT_EQ(to_api.request_line, "POST /agent/v1/enroll HTTP/1.1");
  EXPECT_THAT(to_api.values("authorization"), ElementsAre("Bearer enrollment"));
}

// --- failures --------------------------------------------------------------------

TEST_F(HttpTest, ARefusedConnectionNamesMethodAndUrl) {
  const std::string server = "http://127.0.0.1:" + std::to_string(test::closed_port());
  HttpTransport transport = make(server + "/", kToken);
  auto response = transport.send(request(ApiMethod::Get, "/api/v1/hosts"));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().display(), "GET " + server + "/api/v1/hosts");
  EXPECT_THAT(response.error().display_alternate(), StartsWith("GET " + server + "/api/v1/hosts: "));
  EXPECT_THAT(response.error().display_alternate(), HasSubstr("onnect"));
  EXPECT_THAT(response.error().display_alternate(), Not(HasSubstr(kToken)));
}

TEST_F(HttpTest, ACutOffBodyFailsWithoutMethodAndUrl) {
  RawHttpServer server(answer("HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\nonly part"));
  HttpTransport transport = make(server.url(), kToken);
  auto response = transport.send(request(ApiMethod::Get, "/api/v1/revisions/3/archive"));
  ASSERT_FALSE(response.ok());
  const std::string text = response.error().display_alternate();
  EXPECT_THAT(text, Not(HasSubstr("GET")));
  EXPECT_THAT(text, Not(HasSubstr(server.url())));
  EXPECT_THAT(text, HasSubstr("remaining"));
  EXPECT_EQ(response.error().display(), text);  // no context over the cause
}

TEST_F(HttpTest, AnswersAreBoundedByTheirKind) {
  // One byte past the limit for JSON answers: a JSON request stops there,
  // an archive request takes it.
  const std::string big(kMaxJsonAnswerBytes + 1, 'x');
  RawHttpServer server(answer(RawHttpServer::reply(200, big)));
  HttpTransport transport = make(server.url(), kToken);
  auto json = transport.send(request(ApiMethod::Get, "/api/v1/hosts"));
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(
      json.error().display_alternate(),
      "GET " + server.url() + "/api/v1/hosts: the answer is larger than the limit of 32 MiB for a service answer");

  ApiRequest archive = request(ApiMethod::Get, "/api/v1/spec/revisions/3/archive");
  archive.answer = AnswerKind::Archive;
  auto bytes = transport.send(archive);
  ASSERT_TRUE(bytes.ok()) << bytes.error().display_alternate();
  EXPECT_EQ(bytes->body.size(), big.size());
}

TEST_F(HttpTest, AnEndlessAnswerEndsAtTheLimit) {
  // A chunked answer that never ends.
  RawHttpServer server([](const std::string&) {
    std::string chunk(1 << 20, 'y');
    std::string answer = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";
    for (int i = 0; i < 40; ++i) answer += "100000\r\n" + chunk + "\r\n";
    return std::optional<std::string>(answer);
  });
  HttpTransport transport = make(server.url(), kToken);
  auto response = transport.send(request(ApiMethod::Get, "/api/v1/me"));
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.error().display_alternate(), HasSubstr("larger than the limit of 32 MiB"));
}

TEST_F(HttpTest, TheTimeLimitEndsASilentServer) {
  RawHttpServer server([](const std::string&) { return std::optional<std::string>(); });
  ClientBuilder builder = client_builder_with_user_agent();
  builder.timeout = std::chrono::milliseconds(200);
  HttpTransport transport = make(server.url(), kToken, std::nullopt, builder);
  auto response = transport.send(request(ApiMethod::Get, "/api/v1/me"));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().display(), "GET " + server.url() + "/api/v1/me");
  EXPECT_THAT(response.error().display_alternate(), HasSubstr("timed out"));
}

TEST_F(HttpTest, UrlsThatAreNotAbsoluteHttpFailWithTheContext) {
  RawHttpServer server(answer(RawHttpServer::reply(200, "")));
  const std::string no_scheme = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string& base : std::vector<std::string>{"/", no_scheme, "file:///tmp", "gopher://127.0.0.1:1"}) {
    SCOPED_TRACE(base);
    HttpTransport transport = make(base, kToken);
    auto response = transport.send(request(ApiMethod::Get, "/api/v1/me"));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().display(), "GET " + *transport.base_url() + "/api/v1/me");
  }
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(HttpTest, HeadersThatCouldSmuggleLinesAreRefused) {
  RawHttpServer server(answer(RawHttpServer::reply(200, "")));
  struct Case {
    std::string token;
    Headers headers;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {kToken, {{"x-a", "1\r\nx-injected: 1"}}, "invalid HTTP header value for x-a"},
      {kToken, {{"x a", "1"}}, "invalid HTTP header name \"x a\""},
      {std::string(kToken) + "\nx-injected: 1", {}, "invalid HTTP header value for authorization"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    HttpTransport transport = make(server.url(), c.token);
    ApiRequest r = request(ApiMethod::Get, "/api/v1/me");
    r.headers = c.headers;
    auto response = transport.send(r);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().display_alternate(), "GET " + server.url() + "/api/v1/me: " + c.cause);
  }
  EXPECT_THAT(server.requests(), IsEmpty());
}

// --- CA file -------------------------------------------------------------------

TEST_F(HttpTest, CaFileErrors) {
  TempDir dir;
  const std::string missing = dir.file("missing.pem");
  auto built = build_http_client(std::nullopt, std::nullopt, fs::path(missing));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().display_alternate(),
            "reading the CA certificate " + missing + ": No such file or directory (os error 2)");

  // A damaged block stops the build, with or without a server to go to,
  // and without loading the HTTP engine.
  const std::string damaged = dir.file("damaged.pem");
  test::write_text_file(damaged, "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n");
  for (const std::optional<std::string>& server :
       {std::optional<std::string>(), std::optional<std::string>("http://127.0.0.1:1")}) {
    built = build_http_client(server, kToken, fs::path(damaged));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().display(), damaged + " holds no PEM certificate");
  }

  // A block that looks whole but is no certificate is found by the first
  // send, even one that has no server to go to.
  const std::string not_a_certificate = dir.file("sequence.pem");
  test::write_text_file(not_a_certificate, "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n");
  for (const std::optional<std::string>& server :
       {std::optional<std::string>(), std::optional<std::string>("http://127.0.0.1:1")}) {
    built = build_http_client(server, kToken, fs::path(not_a_certificate));
    ASSERT_TRUE(built.ok());
    auto sent = built->send(request(ApiMethod::Get, "/api/v1/me"));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().display(), not_a_certificate + " holds no PEM certificate");
  }

  // Nothing to add is no error.
  RawHttpServer server(answer(RawHttpServer::reply(200, "{}")));
  for (const std::string text : {"", "just some notes\n"}) {
    const std::string harmless = dir.file("harmless.pem");
    test::write_text_file(harmless, text);
    built = build_http_client(server.url(), kToken, fs::path(harmless));
    ASSERT_TRUE(built.ok());
    EXPECT_TRUE(built->send(request(ApiMethod::Get, "/api/v1/me")).ok());
  }

  // Endless and oversized sources end with the limit, not with the memory.
  const std::string huge = dir.file("huge.pem");
  test::write_text_file(huge, "");
  fs::resize_file(huge, 5 * 1024 * 1024);
  for (const std::string& endless : {std::string("/dev/zero"), huge}) {
    built = build_http_client(std::nullopt, std::nullopt, fs::path(endless));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().display_alternate(),
              "reading the CA certificate " + endless + ": larger than the limit of 4 MiB");
  }
}

// A private CA, a server it signed, and the files a TLS server and client need.
struct TlsSite {
  TlsSite(const TempDir& dir, const std::string& name, const test::TestCa& ca) {
    ca_file = dir.file(name + "-ca.pem");
    files.cert_path = dir.file(name + "-server.pem");
    files.key_path = dir.file(name + "-server.key");
    test::write_text_file(ca_file, ca.cert_pem());
    test::PemPair server = ca.issue_server();
    test::write_text_file(files.cert_path, server.cert_pem);
    test::write_text_file(files.key_path, server.key_pem);
  }
  std::string ca_file;
  test::TlsFiles files;
};

class HttpsTest : public HttpTest {
 protected:
  TempDir dir_;
  test::TestCa private_ca_{"private CA"};
  test::TestCa system_ca_{"stand-in system CA"};
};

TEST_F(HttpsTest, APrivateCaIsTrustedOnlyThroughTheCaFile) {
  TlsSite site(dir_, "private", private_ca_);
  test::FakeService service(site.files);
  service.route_json("GET", "/api/v1/me", 200, "{\"name\":\"Ann\"}");

  auto refused = make(service.url(), kToken).send(request(ApiMethod::Get, "/api/v1/me"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "GET " + service.url() + "/api/v1/me");
  EXPECT_THAT(refused.error().display_alternate(), HasSubstr("certificate"));
  EXPECT_THAT(refused.error().display_alternate(), Not(HasSubstr(kToken)));

  auto accepted = make(service.url(), kToken, fs::path(site.ca_file)).send(request(ApiMethod::Get, "/api/v1/me"));
  ASSERT_TRUE(accepted.ok()) << accepted.error().display_alternate();
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(accepted->body, "{\"name\":\"Ann\"}");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].header("authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(service.requests()[0].header("user-agent"), "quillctl/1.0.0-rc.2");
}

TEST_F(HttpsTest, TheCaFileAddsToTheSystemStore) {
  // The system store is replaced by a bundle holding one stand-in root, so
  // the test sees whether it stays in force beside the CA file.
  TlsSite system_site(dir_, "system", system_ca_);
  TlsSite private_site(dir_, "private", private_ca_);
  test::TestCa stranger("unknown CA");
  TlsSite stranger_site(dir_, "stranger", stranger);
  test::FakeService system_service(system_site.files);
  test::FakeService private_service(private_site.files);
  test::FakeService stranger_service(stranger_site.files);
  for (auto* service : {&system_service, &private_service, &stranger_service}) {
    service->route_json("GET", "/api/v1/me", 200, "{}");
  }
  ClientBuilder builder = client_builder_with_user_agent();
  builder.system_ca_bundle = system_site.ca_file;

  HttpTransport with_ca_file = make(std::nullopt, kToken, fs::path(private_site.ca_file), builder);
  auto send_to = [](HttpTransport& transport, const test::FakeService& service) {
    return transport.send(agent_request("/api/v1/me", service.url()));
  };
  auto via_system = send_to(with_ca_file, system_service);
  EXPECT_TRUE(via_system.ok()) << via_system.error().display_alternate();
  auto via_ca_file = send_to(with_ca_file, private_service);
  EXPECT_TRUE(via_ca_file.ok()) << via_ca_file.error().display_alternate();
  auto via_neither = send_to(with_ca_file, stranger_service);
  ASSERT_FALSE(via_neither.ok());
  EXPECT_THAT(via_neither.error().display_alternate(), HasSubstr("certificate"));

  HttpTransport without_ca_file = make(std::nullopt, kToken, std::nullopt, builder);
  EXPECT_TRUE(send_to(without_ca_file, system_service).ok());
  EXPECT_FALSE(send_to(without_ca_file, private_service).ok());
}

class MutualTlsTest : public HttpsTest {
 protected:
  void SetUp() override {
    HttpsTest::SetUp();
    test::TestCa client_ca("client CA");
    client_ca_file_ = dir_.file("client-ca.pem");
    test::write_text_file(client_ca_file_, client_ca.cert_pem());
    test::PemPair client = client_ca.issue_client("agent-host-1");
    identity_.cert_path = dir_.file("client.pem");
    identity_.key_path = dir_.file("client.key");
    test::write_text_file(identity_.cert_path, client.cert_pem);
    test::write_text_file(identity_.key_path, client.key_pem);
    builder_ = client_builder_with_user_agent();
  }
  std::string client_ca_file_;
  ClientIdentity identity_;
  ClientBuilder builder_;
};

TEST_F(MutualTlsTest, TheIdentityIsPresentedToTheListener) {
  TlsSite site(dir_, "system", system_ca_);
  site.files.client_ca_path = client_ca_file_;
  test::FakeService listener(site.files);
  listener.route_json("POST", "/agent/v1/enroll", 200, "{\"ok\":true}");
  builder_.system_ca_bundle = site.ca_file;
  HttpTransport transport = make(std::nullopt, kToken, std::nullopt, builder_);

  auto with_identity = transport.send(agent_request("/agent/v1/enroll", listener.url(), identity_));
  ASSERT_TRUE(with_identity.ok()) << with_identity.error().display_alternate();
  EXPECT_EQ(with_identity->body, "{\"ok\":true}");
  ASSERT_EQ(listener.requests().size(), 1u);
  EXPECT_FALSE(listener.requests()[0].has_header("authorization"));

  // The listener demands a certificate: without one the handshake fails.
  auto without = transport.send(agent_request("/agent/v1/enroll", listener.url()));
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error().display(), "POST " + listener.url() + "/agent/v1/enroll");
}

TEST_F(MutualTlsTest, TheIdentityClientTrustsTheSystemStoreOnly) {
  TlsSite site(dir_, "private", private_ca_);
  site.files.client_ca_path = client_ca_file_;
  test::FakeService listener(site.files);
  listener.route_json("POST", "/agent/v1/enroll", 200, "{}");
  HttpTransport transport = make(std::nullopt, kToken, fs::path(site.ca_file), builder_);
  auto response = transport.send(agent_request("/agent/v1/enroll", listener.url(), identity_));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().display(), "POST " + listener.url() + "/agent/v1/enroll");
  EXPECT_THAT(response.error().display_alternate(), HasSubstr("certificate"));
}

TEST_F(MutualTlsTest, IdentityFileErrors) {
  HttpTransport transport = make(std::nullopt, kToken, std::nullopt, builder_);
  const std::string url = "https://127.0.0.1:1";
  auto send_with = [&](ClientIdentity identity) {
    return transport.send(agent_request("/agent/v1/enroll", url, std::move(identity)));
  };
  const std::string missing = dir_.file("missing.pem");

  auto no_cert = send_with({missing, dir_.file("also-missing.key")});
  ASSERT_FALSE(no_cert.ok());
  EXPECT_EQ(no_cert.error().display_alternate(), "reading " + missing + ": No such file or directory (os error 2)");

  auto no_key = send_with({identity_.cert_path, missing});
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error().display_alternate(), "reading " + missing + ": No such file or directory (os error 2)");

  // A key that belongs to another certificate, and no key at all.
  const std::string other_key = dir_.file("other.key");
  test::write_text_file(other_key, private_ca_.issue_client("someone else").key_pem);
  const std::string empty = dir_.file("empty.key");
  test::write_text_file(empty, "");
  for (const auto& key : {other_key, empty}) {
    auto bad = send_with({identity_.cert_path, key});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), bad.error().display_alternate());  // no context
    EXPECT_THAT(bad.error().display_alternate(), HasSubstr("private key"));
  }
}

// --- proxies -------------------------------------------------------------------

TEST_F(HttpTest, ProxyVariablesInEitherCaseAndNoProxy) {
  struct Case {
    std::map<std::string, std::string> env;  // PROXY stands for the proxy's URL
    bool via_proxy;
  };
  const std::vector<Case> cases = {
      {{{"HTTP_PROXY", "PROXY"}}, true},
      {{{"http_proxy", "PROXY"}}, true},
      {{{"ALL_PROXY", "PROXY"}}, true},
      {{{"all_proxy", "PROXY"}}, true},
      // The scheme's own variable comes before the catch-all.
      {{{"HTTP_PROXY", "PROXY"}, {"ALL_PROXY", "http://127.0.0.1:1"}}, true},
      {{{"ALL_PROXY", "PROXY"}, {"NO_PROXY", "localhost,127.0.0.1"}}, false},
      // An https variable has no say over an http server.
      {{{"HTTPS_PROXY", "PROXY"}, {"https_proxy", "PROXY"}}, false},
      {{{"HTTP_PROXY", "PROXY"}, {"NO_PROXY", "127.0.0.1"}}, false},
      {{{"HTTP_PROXY", "PROXY"}, {"no_proxy", "127.0.0.1"}}, false},
      {{{"http_proxy", "PROXY"}, {"NO_PROXY", "*"}}, false},
      // A CGI request sets HTTP_PROXY from a request header: not a setting.
      {{{"HTTP_PROXY", "PROXY"}, {"REQUEST_METHOD", "GET"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    RawHttpServer target(answer(RawHttpServer::reply(200, "target")));
    RawHttpServer proxy(answer(RawHttpServer::reply(200, "proxy")));
    test::ScopedEnv env;
    std::string trace;
    for (const auto& [name, value] : c.env) {
      env.set(name, value == "PROXY" ? proxy.url() : value);
      trace += name + "=" + value + " ";
    }
    SCOPED_TRACE(trace);
    HttpTransport transport = make(target.url(), kToken);
    auto response = transport.send(request(ApiMethod::Get, "/api/v1/me"));
    ASSERT_TRUE(response.ok()) << response.error().display_alternate();
    EXPECT_EQ(response->body, c.via_proxy ? "proxy" : "target");
    if (c.via_proxy) {
      ASSERT_EQ(proxy.requests().size(), 1u);
      EXPECT_EQ(parse_raw(proxy.requests()[0]).request_line, "GET " + target.url() + "/api/v1/me HTTP/1.1");
      EXPECT_THAT(target.requests(), IsEmpty());
    } else {
      EXPECT_THAT(proxy.requests(), IsEmpty());
      EXPECT_EQ(target.requests().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace qm
