#include "support/fake_service.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>

#include <httplib.h>

namespace qm::test {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return "";
}

bool RecordedRequest::has_header(const std::string& name) const {
  for (const auto& h : headers)
    if (h.first == name) return true;
  return false;
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) { start(); }

FakeService::FakeService(const TlsFiles& tls) : tls_(true) {
  const char* client_ca = tls.client_ca_path.empty() ? nullptr : tls.client_ca_path.c_str();
  auto server = std::make_unique<httplib::SSLServer>(tls.cert_path.c_str(), tls.key_path.c_str(), client_ca);
  if (!server->is_valid()) throw std::runtime_error("cannot start the TLS fake service");
  server_ = std::move(server);
  start();
}

FakeService::~FakeService() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeService::start() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    auto q = req.target.find('?');
    rec.path = req.target.substr(0, q);
    if (q != std::string::npos) rec.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(lower(k), v);
    rec.body = req.body;
    FakeResponse answer = dispatch(rec);
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k, v);
    res.set_content(answer.body, answer.content_type);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the fake service");
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    *ended = true;
  });
  // stop() does nothing until the server runs: a service destroyed right
  // away would otherwise leave its thread in accept() for good.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server_->is_running()) {
    if (*ended || std::chrono::steady_clock::now() > deadline) {
      server_->stop();
      thread_.join();
      throw std::runtime_error("the fake service did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeResponse FakeService::dispatch(const RecordedRequest& request) {
  FakeHandler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    auto it = routes_.find({request.method, request.path});
    if (it != routes_.end()) handler = it->second;
  }
  if (!handler) {
    FakeResponse missing;
    missing.status = 404;
    missing.body = R"({"title":"Not Found","detail":"no route in the fake service","code":"not_found"})";
    return missing;
  }
  return handler(request);
}

void FakeService::route(const std::string& method, const std::string& path, FakeHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

void FakeService::route_json(const std::string& method, const std::string& path, int status, std::string body) {
  route(method, path, [status, body = std::move(body)](const RecordedRequest&) {
    FakeResponse answer;
    answer.status = status;
    answer.body = body;
    return answer;
  });
}

std::string FakeService::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeService::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace qm::test
