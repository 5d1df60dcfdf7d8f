#include "wire_server.h"

#include "raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace qm::test {
namespace {

bool send_all(int fd, const std::string& bytes) {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

WireServer::WireServer(std::vector<WireStep> script) : script_(std::move(script)) {
  listen_fd_ = bound_loopback_socket(&port_);
  if (::listen(listen_fd_, 16) != 0) std::abort();
  thread_ = std::thread([this] { serve(); });
}

WireServer::~WireServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::vector<std::string> WireServer::request_lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<int> WireServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

WireStep WireServer::next_step() {
  std::lock_guard lock(mutex_);
  if (next_ < script_.size()) return script_[next_++];
  return WireStep{WireStep::Action::Answer, 200, "{}", ""};
}

// Every open connection is watched, so a client may open a new one while
// an older one is kept alive.
void WireServer::serve() {
  struct Open {
    int fd;
    int number;
    std::string pending;
  };
  std::vector<Open> open;
  int count = 0;
  char buffer[4096];
  while (!stop_) {
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    for (const auto& o : open) fds.push_back({o.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) open.push_back({fd, ++count, ""});
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Open& o = open[i - 1];
      ssize_t n = ::recv(o.fd, buffer, sizeof buffer, 0);
      bool keep = n > 0;
      if (keep) {
        o.pending.append(buffer, static_cast<size_t>(n));
        keep = answer_ready(o.fd, o.number, o.pending);
      }
      if (!keep) {
        ::close(o.fd);
        o.fd = -1;
      }
    }
    std::erase_if(open, [](const Open& o) { return o.fd < 0; });
  }
  for (const auto& o : open) ::close(o.fd);
}

// Answers every complete request in `pending`; false when the connection
// is to be closed.
bool WireServer::answer_ready(int fd, int connection, std::string& pending) {
  for (;;) {
    size_t head_end = pending.find("\r\n\r\n");
    if (head_end == std::string::npos) return true;
    const size_t end = head_end + 4 + content_length(pending.substr(0, head_end + 2));
    if (pending.size() < end) return true;
    const std::string request = pending.substr(0, end);
    pending.erase(0, end);
    WireStep step = next_step();
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(request.substr(0, request.find("\r\n")));
      connections_.push_back(connection);
    }
    if (step.action == WireStep::Action::CloseWithoutAnswer) return false;
    const bool close = step.action == WireStep::Action::AnswerAndClose;
    std::string answer = "HTTP/1.1 " + std::to_string(step.status) +
                         " X\r\ncontent-length: " + std::to_string(step.body.size()) + "\r\n" +
                         (close ? "connection: close\r\n" : "") + step.extra_headers + "\r\n" + step.body;
    if (!send_all(fd, answer) || close) return false;
  }
}

}  // namespace qm::test
