// Serves GET /api/v1/agents as PAGES pages of PER_PAGE agents, every page
// built once at start, on 127.0.0.1 at a port the system picks. Prints the
// port on a line of its own, then serves until standard input closes.
//
//   qm-bench-list-server PAGES PER_PAGE
#include <httplib.h>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qm-bench-list-server PAGES PER_PAGE\n");
    return 2;
  }
  const int pages = std::stoi(argv[1]);
  const int per_page = std::stoi(argv[2]);
  std::vector<std::string> bodies;
  for (int p = 0; p < pages; ++p) {
    std::string body = "{\"items\":[";
    for (int k = 0; k < per_page; ++k) body += (k ? "," : "") + agent_json(p * per_page + k);
    body += "],\"next_cursor\":";
    body += p + 1 < pages ? "\"c" + std::to_string(p + 1) + "\"" : "null";
    body += ",\"total\":" + std::to_string(pages * per_page) + "}";
    bodies.push_back(std::move(body));
  }
  httplib::Server server;
  server.Get("/api/v1/agents", [&](const httplib::Request& request, httplib::Response& response) {
    int page = 0;
    if (request.has_param("cursor")) page = std::stoi(request.get_param_value("cursor").substr(1));
    if (page < 0 || page >= pages) {
      response.status = 404;
      return;
    }
    response.set_content(bodies[page], "application/json");
  });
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
