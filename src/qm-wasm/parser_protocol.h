// The Telegraf parser module's protocol: one compact JSON request on the
// module's standard input, one strict JSON reply on its standard output.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm::wasm {

struct ParserSample {
  std::string name;      // the file name as given
  std::string data_b64;  // the file's bytes, standard Base64 with padding
};

struct ParserRequest {
  uint32_t abi = 1;
  std::string parser;
  std::string config_toml;
  std::optional<std::string> metric_name;
  std::optional<std::string> default_time;
  std::vector<ParserSample> samples;
};

struct Metric {
  std::string name;
  std::map<std::string, std::string> tags;
  std::map<std::string, Json> fields;
  std::string time;
};

struct SampleResult {
  std::string sample;
  std::vector<Metric> metrics;
  std::string line_protocol;
  std::vector<std::string> warnings;
  std::optional<std::string> error;
};

struct RawResponse {
  uint32_t abi = 0;
  std::string telegraf_version;
  std::optional<std::vector<SampleResult>> results;
  std::optional<std::vector<std::string>> parsers;
  std::optional<std::string> error;
};

struct ParserResponse {
  uint32_t abi = 1;
  std::string telegraf_version;
  std::vector<SampleResult> results;
};

std::string encode_parser_request(const ParserRequest& request);
Result<RawResponse> decode_raw_response(std::string_view bytes);
// Runs the parser module on the request with the tools' runner settings and
// accepts its reply; the error is the run's LocalWasmError.
Result<ParserResponse> run_parser_blocking(std::filesystem::path compiled_dir, std::span<const uint8_t> module,
                                           ParserRequest request);
Json parser_response_to_value(const ParserResponse& response);

// Standard Base64 (RFC 4648) with padding and no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace qm::wasm
