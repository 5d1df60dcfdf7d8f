// The requests and answers that cross the transport, and the interface
// through which every command reaches the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qm-core/read_limits.h"
#include "qm-core/result.h"

namespace qm {

enum class ApiMethod { Get, Post, Put, Patch, Delete };

// The method's name on the wire ("GET", "POST", ...).
const char* method_name(ApiMethod method);

using Headers = std::vector<std::pair<std::string, std::string>>;

// A certificate and key file presented to the agent listener (mutual TLS).
struct ClientIdentity {
  std::string cert_path;
  std::string key_path;
};

// Sends a request to the agent listener instead of the server API: no token
// is attached.
struct AgentTarget {
  std::optional<std::string> agent_url;  // else the server URL
  std::optional<ClientIdentity> identity;
};

struct ApiRequest {
  ApiMethod method = ApiMethod::Get;
  std::string path;  // with its query already appended
  Headers headers;
  std::optional<std::string> body;
  std::optional<AgentTarget> agent;
  // What the answer holds, which bounds how large it may be.
  AnswerKind answer = AnswerKind::Json;
};

struct ApiResponse {
  uint16_t status = 0;
  Headers headers;
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // The server URL, if one is configured.
  virtual std::optional<std::string> base_url() const = 0;
  virtual Result<ApiResponse> send(const ApiRequest& request) = 0;
};

}  // namespace qm
