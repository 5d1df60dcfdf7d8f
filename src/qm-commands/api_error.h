// A failed answer of the service, kept as it came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm-core/diagnostic.h"
#include "qm-core/error.h"
#include "qm-core/json.h"

namespace qm {

struct ApiError {
  uint16_t status = 0;
  std::string code;
  std::string title;  // "HTTP {status}" when the answer has none
  std::optional<std::string> detail;
  std::vector<Diagnostic> diagnostics;
  Json body;
};

// "{status} {detail or title}" and " ({code})" when the code is not empty.
// A detail or title longer than kMaxReportedAnswerBytes is cut there and
// ends in "… (N more bytes)"; the ApiError keeps the whole answer.
std::string format_api_error(const ApiError& error);

class ApiErrorKind : public ErrorKind {
 public:
  explicit ApiErrorKind(ApiError error) : error_(std::move(error)) {}
  const ApiError& api_error() const { return error_; }
  std::string message() const override { return format_api_error(error_); }

 private:
  ApiError error_;
};

inline Error api_error(ApiError error) { return Error::of(ApiErrorKind(std::move(error))); }

// The ApiError held by the chain, if any.
inline const ApiError* find_api_error(const Error& error) {
  const auto* kind = error.find<ApiErrorKind>();
  return kind ? &kind->api_error() : nullptr;
}

}  // namespace qm
