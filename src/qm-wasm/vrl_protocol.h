// The VRL module's protocol: one compact JSON request with the program and
// the events, one strict JSON reply read twice (first only its `error`).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm::wasm {

struct VrlRequest {
  uint32_t abi = 1;
  std::string program;
  std::vector<Json> events;
  std::optional<std::string> default_time;
  std::optional<std::string> timezone;
};

struct VrlLabel {
  std::string message;
  bool primary = false;
  uint64_t start = 0;
  uint64_t end = 0;
};

struct VrlDiagnostic {
  std::string severity;
  uint64_t code = 0;
  std::string message;
  std::vector<VrlLabel> labels;
  std::vector<std::string> notes;
};

struct VrlResult {
  Json event;
  std::optional<Json> output;
  bool dropped = false;
  std::optional<std::string> error;
};

struct VrlResponse {
  uint32_t abi = 0;
  std::string vector_version;
  std::string vrl_version;
  bool compiled = false;
  std::vector<VrlDiagnostic> diagnostics;
  std::string diagnostics_text;
  std::vector<VrlResult> results;
};

std::string encode_vrl_request(const VrlRequest& request);
// The first reading: only the reply's `error`.
Result<std::optional<std::string>> decode_raw(std::string_view bytes);
Result<VrlResponse> decode_vrl_response(std::string_view bytes);
Result<VrlResponse> run_vrl_blocking(std::filesystem::path compiled_dir, std::span<const uint8_t> module,
                                     VrlRequest request);
Json vrl_response_to_value(const VrlResponse& response);

}  // namespace qm::wasm
