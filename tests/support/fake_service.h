// A fake of the service for tests: an HTTP (or HTTPS) server on 127.0.0.1
// with a port the OS chose, answering from routes the test sets up and
// recording every request it receives.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace qm::test {

struct RecordedRequest {
  std::string method;
  std::string path;                                          // without the query
  std::string query;                                         // the raw query text after '?', if any
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // The first header of that (lower-case) name, or "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct FakeResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

struct TlsFiles {
  std::string cert_path;
  std::string key_path;
  std::string client_ca_path;  // when set, clients must present a certificate it signed
};

class FakeService {
 public:
  // Plain HTTP.
  FakeService();
  // HTTPS with the given server certificate and key.
  explicit FakeService(const TlsFiles& tls);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Answers METHOD PATH (path without the query) with the handler; the
  // newest route for a method and path wins.
  void route(const std::string& method, const std::string& path, FakeHandler handler);
  // A fixed JSON answer.
  void route_json(const std::string& method, const std::string& path, int status, std::string body);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https).
  std::string url() const;
  std::vector<RecordedRequest> requests() const;
  void clear_requests();

 private:
  void start();
  FakeResponse dispatch(const RecordedRequest& request);

  bool tls_ = false;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, FakeHandler> routes_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace qm::test
