// Serves GET /api/v1/agents and GET /api/v1/secrets, each as PAGES pages of
// PER_PAGE items, every page built once at start, on 127.0.0.1 at a port the
// system picks. Prints the port on a line of its own, then serves until
// standard input closes.
//
//   qm-bench-list-server PAGES PER_PAGE
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string agent_json(int i) {
  const std::string n = std::to_string(i);
  std::string kind = i % 3 == 0 ? "vector" : "telegraf";
  return "{\"id\":\"agt_" + n + "\",\"external_id\":\"ext-" + n + "\",\"host_name\":\"host-" + n +
         ".prod.example\",\"kind\":\"" + kind + "\",\"version\":\"1." + std::to_string(i % 30) + ".2\",\"health\":\"" +
         (i % 17 == 0 ? "degraded" : "healthy") +
         "\",\"health_message\":\"\",\"sync\":\"in_sync\",\"sync_reason\":null,\"quarantined\":" +
         (i % 50 == 0 ? "true" : "false") + ",\"desired\":{\"revision\":" + std::to_string(1000 + i % 9) +
         ",\"hash\":\"9f2c1e4b7a3d5f60c8e1b2a4d6f8091a\"},\"applied\":{\"revision\":" + std::to_string(1000 + i % 9) +
         ",\"hash\":\"9f2c1e4b7a3d5f60c8e1b2a4d6f8091a\"},\"labels\":{\"env\":\"prod\",\"rack\":\"r" +
         std::to_string(i % 40) +
         "\",\"team\":\"observability\"},\"last_seen_at\":\"2026-12-27T03:21:" + std::to_string(10 + i % 50) +
         ".123456Z\",\"enrolled_at\":\"2026-01-02T03:04:05Z\"}";
}

// A secret as the service lists it, with the values the client drops before
// it shows anything: the secret's own and a version's.
std::string secret_json(int i) {
  const std::string n = std::to_string(i);
  return "{\"name\":\"svc-" + n + "-db-password\",\"owner\":\"team-" + std::to_string(i % 12) +
         "\",\"current_version\":" + std::to_string(1 + i % 5) + ",\"references\":" + std::to_string(i % 7) +
         ",\"description\":\"database password of service " + n +
         "\",\"updated_at\":\"2026-12-27T03:21:" + std::to_string(10 + i % 50) +
         ".123456Z\",\"value\":\"c2VjcmV0LXZhbHVlLW9mLXNlcnZpY2Ut" + n +
         "\",\"versions\":[{\"version\":1,\"disabled\":true,\"value\":\"b2xkLXZhbHVl\"},{\"version\":2,"
         "\"disabled\":false,\"created_at\":\"2026-12-01T00:00:00Z\"}],\"labels\":{\"env\":\"prod\",\"tier\":\"t" +
         std::to_string(i % 3) + "\"}}";
}

// The pages of one list, the items made by `item`.
template <class Item>
std::vector<std::string> list_pages(int pages, int per_page, Item item) {
  std::vector<std::string> bodies;
  for (int p = 0; p < pages; ++p) {
    std::string body = "{\"items\":[";
    for (int k = 0; k < per_page; ++k) body += (k ? "," : "") + item(p * per_page + k);
    body += "],\"next_cursor\":";
    body += p + 1 < pages ? "\"c" + std::to_string(p + 1) + "\"" : "null";
    body += ",\"total\":" + std::to_string(pages * per_page) + "}";
    bodies.push_back(std::move(body));
  }
  return bodies;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qm-bench-list-server PAGES PER_PAGE\n");
    return 2;
  }
  const int pages = std::stoi(argv[1]);
  const int per_page = std::stoi(argv[2]);
  httplib::Server server;
  // The answer goes out in two writes, head and body; without TCP_NODELAY
  // (taken over by every accepted socket) the body of a page could wait for
  // the client's delayed acknowledgement, some 40 ms, which is no cost of
  // the client.
  server.set_socket_options([](socket_t sock) {
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  });
  const auto serve = [&](const std::string& path, std::vector<std::string> bodies) {
    server.Get(path, [bodies = std::move(bodies)](const httplib::Request& request, httplib::Response& response) {
      size_t page = 0;
      if (request.has_param("cursor")) page = std::stoul(request.get_param_value("cursor").substr(1));
      if (page >= bodies.size()) {
        response.status = 404;
        return;
      }
      response.set_content(bodies[page], "application/json");
    });
  };
  serve("/api/v1/agents", list_pages(pages, per_page, agent_json));
  serve("/api/v1/secrets", list_pages(pages, per_page, secret_json));
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });
  std::cout << port << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  serving.join();
  return 0;
}
