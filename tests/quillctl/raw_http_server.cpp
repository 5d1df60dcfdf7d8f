#include "raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cstdlib>

namespace qm::test {

int bound_loopback_socket(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

namespace {

// Waits up to 50 ms for the descriptor to become readable.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 50) > 0;
}

}  // namespace

size_t content_length(const std::string& head) {
  size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    static const char kName[] = "content-length:";
    if (strncasecmp(head.c_str() + pos, kName, sizeof kName - 1) == 0) {
      return std::strtoul(head.c_str() + pos + sizeof kName - 1, nullptr, 10);
    }
  }
  return 0;
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = bound_loopback_socket(&port_);
  if (::listen(listen_fd_, 16) != 0) std::abort();
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::vector<std::string> RawHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string RawHttpServer::reply(int status, const std::string& body, const std::string& extra_headers) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\ncontent-length: " + std::to_string(body.size()) +
         "\r\nconnection: close\r\n" + extra_headers + "\r\n" + body;
}

void RawHttpServer::serve() {
  while (!stop_) {
    if (!readable(listen_fd_)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

void RawHttpServer::handle(int fd) {
  std::string request;
  char buffer[4096];
  size_t head_end = std::string::npos;
  size_t wanted = 0;
  while (!stop_) {
    if (head_end != std::string::npos && request.size() >= head_end + 4 + wanted) break;
    if (!readable(fd)) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
    if (head_end == std::string::npos) {
      head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) wanted = content_length(request.substr(0, head_end + 2));
    }
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  std::optional<std::string> answer = handler_(request);
  if (answer) {
    std::string_view rest = *answer;
    while (!rest.empty()) {
      ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
  }
  // Until the client closes its side (or the server stops).
  while (!stop_) {
    if (!readable(fd)) continue;
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

int closed_port() {
  int port = 0;
  int fd = bound_loopback_socket(&port);
  ::close(fd);
  return port;
}

}  // namespace qm::test
