// A bare HTTP server on 127.0.0.1 for tests that must see the request bytes
// exactly as sent (header order, duplicates, absent headers) or answer with
// bytes no real server would send (a cut-off body, a proxy's reply).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

class RawHttpServer {
 public:
  // Gets the raw request (head and body) and returns the raw answer, sent
  // before the connection is closed; none keeps the connection open without
  // answering until the client gives up.
  using Handler = std::function<std::optional<std::string>(const std::string& request)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() const;

  // A complete answer with a body and "connection: close".
  static std::string reply(int status, const std::string& body, const std::string& extra_headers = "");

 private:
  void serve();
  void handle(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A loopback port with nothing listening on it.
int closed_port();

// A socket bound to 127.0.0.1 on a port the OS chose (written to `port`).
int bound_loopback_socket(int* port);
// The content-length of a request head (up to its final "\r\n"), 0 without one.
size_t content_length(const std::string& head);

}  // namespace qm::test
