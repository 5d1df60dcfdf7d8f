// A transport for tests that answers from a script, the way an HTTP mock
// registry does: each request takes the next scripted answer (a response or a
// failed send) and is recorded. It fails the test by itself on a request no
// answer was scripted for, and on answers still unused when it is verified or
// destroyed, so a test cannot pass while the code sent fewer requests, or
// more, than the test meant.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qm-commands/transport.h"
#include "qm-core/json.h"

namespace qm {

class FakeTransport : public Transport {
 public:
  explicit FakeTransport(std::optional<std::string> base_url = "https://qm.example") : base_url_(std::move(base_url)) {}
  FakeTransport(const FakeTransport&) = delete;
  FakeTransport& operator=(const FakeTransport&) = delete;
  ~FakeTransport() override { verify(); }

  std::optional<std::string> base_url() const override { return base_url_; }

  Result<ApiResponse> send(const ApiRequest& request) override {
    requests.push_back(request);
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected request " << method_name(request.method) << " " << request.path
                    << ": no scripted answer left";
      return Error::msg("no scripted answer");
    }
    Result<ApiResponse> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  // Scripts the answer to the next request.
  void reply(uint16_t status, std::string body = "", Headers headers = {}) {
    answers_.push_back(ApiResponse{status, std::move(headers), std::move(body)});
  }
  void reply_json(const Json& body) { reply(200, body.dump()); }
  // Scripts a send that fails without an answer (refused, reset, timed out).
  void fail(std::string message) { answers_.push_back(Error::msg(std::move(message))); }

  // Fails the test if scripted answers are left, naming them, and drops them
  // so that they are reported once.
  void verify() {
    if (answers_.empty()) return;
    std::string left;
    for (const Result<ApiResponse>& answer : answers_) {
      left += left.empty() ? "" : ", ";
      left += answer.ok() ? std::to_string(answer->status) + (answer->body.empty() ? "" : " " + shorten(answer->body))
                          : "failed send \"" + answer.error().display_alternate() + "\"";
    }
    ADD_FAILURE() << answers_.size() << " scripted answer" << (answers_.size() == 1 ? "" : "s")
                  << " left unused: " << left;
    answers_.clear();
  }

  // The paths of the requests sent, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const ApiRequest& r : requests) out.push_back(r.path);
    return out;
  }

  // Every request sent, in order.
  std::vector<ApiRequest> requests;

 private:
  static std::string shorten(const std::string& body) {
    constexpr size_t kShown = 60;
    return body.size() <= kShown ? body : body.substr(0, kShown) + "...";
  }

  std::optional<std::string> base_url_;
  std::deque<Result<ApiResponse>> answers_;
};

}  // namespace qm
