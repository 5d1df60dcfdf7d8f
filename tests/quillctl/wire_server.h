// A loopback HTTP/1.1 server that keeps connections alive and follows a
// script, one step per request it reads: answer and keep the connection,
// answer and close it, or close it without answering. It counts requests
// and connections, so a test sees exactly what reached the wire.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

struct WireStep {
  enum class Action { Answer, AnswerAndClose, CloseWithoutAnswer };
  Action action = Action::Answer;
  int status = 200;
  std::string body;
  std::string extra_headers;  // "name: value\r\n" lines
};

class WireServer {
 public:
  // Requests past the end of the script get 200 with an empty JSON object.
  explicit WireServer(std::vector<WireStep> script);
  ~WireServer();
  WireServer(const WireServer&) = delete;
  WireServer& operator=(const WireServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request lines ("GET /path HTTP/1.1") in the order they arrived.
  std::vector<std::string> request_lines() const;
  // Which connection (counted from 1) each request came on.
  std::vector<int> connections() const;

 private:
  void serve();
  bool answer_ready(int fd, int connection, std::string& pending);
  WireStep next_step();

  std::vector<WireStep> script_;
  size_t next_ = 0;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<int> connections_;
};

}  // namespace qm::test
