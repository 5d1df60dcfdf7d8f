#include "qm-wasm/parser_protocol.h"

#include <fmt/format.h>

#include "qm-core/base64.h"
#include "qm-core/json_reader.h"
#include "qm-wasm/local_wasm_error.h"
#include "qm-wasm/reply_reader.h"
#include "qm-wasm/runner.h"
#include "qm-wasm/tool_run.h"

namespace qm::wasm {
namespace {

Result<Metric> read_metric(JsonReader& reader) {
  static constexpr JsonField<Metric> kFields[] = {
      {"name", true, read_member<&Metric::name, read_json_string>},
      {"tags", false, read_member<&Metric::tags, read_json_string_map>},
      {"fields", false, read_member<&Metric::fields, read_json_value_map>},
      {"time", true, read_member<&Metric::time, read_json_string>},
  };
  return read_json_record(reader, "Metric", kFields);
}

Result<SampleResult> read_sample_result(JsonReader& reader) {
  static constexpr JsonField<SampleResult> kFields[] = {
      {"sample", true, read_member<&SampleResult::sample, read_json_string>},
      {"metrics", false, read_member<&SampleResult::metrics, read_json_list<read_metric>>},
      {"line_protocol", false, read_member<&SampleResult::line_protocol, read_json_string>},
      {"warnings", false, read_member<&SampleResult::warnings, read_json_strings>},
      {"error", false, read_member<&SampleResult::error, read_json_optional_string>},
  };
  return read_json_record(reader, "SampleResult", kFields);
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode_base64(bytes); }

std::string encode_parser_request(const ParserRequest& request) {
  std::string out = fmt::format("{{\"abi\":{},\"parser\":{},\"config_toml\":{}", request.abi,
                                json_string_text(request.parser), json_string_text(request.config_toml));
  if (request.metric_name) out += ",\"metric_name\":" + json_string_text(*request.metric_name);
  if (request.default_time) out += ",\"default_time\":" + json_string_text(*request.default_time);
  out += ",\"samples\":[";
  for (size_t i = 0; i < request.samples.size(); ++i) {
    if (i) out += ",";
    out += "{\"name\":" + json_string_text(request.samples[i].name) +
           ",\"data_b64\":" + json_string_text(request.samples[i].data_b64) + "}";
  }
  return out + "]}";
}

Result<RawResponse> decode_raw_response(std::string_view bytes) {
  static constexpr JsonField<RawResponse> kFields[] = {
      {"abi", true, read_member<&RawResponse::abi, read_json_u32>},
      {"telegraf_version", false, read_member<&RawResponse::telegraf_version, read_json_string>},
      {"results", false, read_member<&RawResponse::results, read_json_nullable<read_json_list<read_sample_result>>>},
      {"parsers", false, read_member<&RawResponse::parsers, read_json_nullable<read_json_strings>>},
      {"error", false, read_member<&RawResponse::error, read_json_optional_string>},
  };
  JsonReader reader(bytes, kReplyDepth);
  QM_TRY_ASSIGN(RawResponse raw, read_json_record(reader, "RawResponse", kFields));
  QM_TRY(reader.finish());
  return raw;
}

Result<ParserResponse> run_parser_blocking(std::filesystem::path compiled_dir, std::span<const uint8_t> module,
                                           ParserRequest request) {
  QM_TRY_ASSIGN(auto runner, wasm_runner_new(tool_runner_settings(std::move(compiled_dir))));
  QM_TRY_ASSIGN(Instant clock, fix_default_time(request.default_time));
  QM_TRY_ASSIGN(std::string output, run_wasm_module(*runner, module, encode_parser_request(request), clock));
  auto raw = decode_raw_response(output);
  if (!raw.ok()) return module_response_error(raw.error());
  if (raw->error) return LocalWasmError::rejected(*raw->error);
  if (raw->abi != 1) return LocalWasmError::response(fmt::format("module answered with abi {}", raw->abi));
  if (!raw->results) return LocalWasmError::response("no results");
  return ParserResponse{raw->abi, std::move(raw->telegraf_version), std::move(*raw->results)};
}

Json parser_response_to_value(const ParserResponse& response) {
  Json results = Json::array();
  for (const SampleResult& r : response.results) {
    Json metrics = Json::array();
    for (const Metric& m : r.metrics) {
      Json tags = Json::object();
      for (const auto& [k, v] : m.tags) tags[k] = v;
      Json fields = Json::object();
      for (const auto& [k, v] : m.fields) fields[k] = v;
      metrics.push_back({{"name", m.name}, {"tags", tags}, {"fields", fields}, {"time", m.time}});
    }
    results.push_back({{"sample", r.sample},
                       {"metrics", metrics},
                       {"line_protocol", r.line_protocol},
                       {"warnings", r.warnings},
                       {"error", r.error ? Json(*r.error) : Json(nullptr)}});
  }
  return Json{{"abi", response.abi}, {"telegraf_version", response.telegraf_version}, {"results", results}};
}

}  // namespace qm::wasm
