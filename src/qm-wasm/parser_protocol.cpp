#include "qm-wasm/parser_protocol.h"

#include <array>

#include <fmt/format.h>

#include "qm-core/base64.h"
#include "qm-core/json_reader.h"
#include "qm-wasm/local_wasm_error.h"
#include "qm-wasm/reply_reader.h"
#include "qm-wasm/runner.h"
#include "qm-wasm/tool_run.h"

namespace qm::wasm {
namespace {

constexpr std::array<std::string_view, 5> kRawFields = {"abi", "telegraf_version", "results", "parsers", "error"};
constexpr std::array<std::string_view, 5> kResultFields = {"sample", "metrics", "line_protocol", "warnings", "error"};
constexpr std::array<std::string_view, 4> kMetricFields = {"name", "tags", "fields", "time"};

Result<Metric> read_metric(JsonReader& reader) {
  Metric metric;
  static const JsonRecordShape kShape{"Metric", kMetricFields, 0, 0b1001};
  QM_TRY(read_json_record(reader, kShape, [&](size_t field) -> Status {
    switch (field) {
      case 0:
        return assign(metric.name, read_json_string(reader));
      case 1:
        return assign(metric.tags, read_json_string_map(reader));
      case 2:
        return assign(metric.fields, read_json_value_map(reader));
      default:
        return assign(metric.time, read_json_string(reader));
    }
  }));
  return metric;
}

Result<SampleResult> read_sample_result(JsonReader& reader) {
  SampleResult result;
  static const JsonRecordShape kShape{"SampleResult", kResultFields, 1};
  QM_TRY(read_json_record(reader, kShape, [&](size_t field) -> Status {
    switch (field) {
      case 0:
        return assign(result.sample, read_json_string(reader));
      case 1:
        return read_json_sequence(reader, [&]() -> Status {
          QM_TRY_ASSIGN(Metric m, read_metric(reader));
          result.metrics.push_back(std::move(m));
          return {};
        });
      case 2:
        return assign(result.line_protocol, read_json_string(reader));
      case 3:
        return assign(result.warnings, read_json_strings(reader));
      default:
        return assign(result.error, read_json_optional_string(reader));
    }
  }));
  return result;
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
  JsonReader reader(bytes, kReplyDepth);
  RawResponse raw;
  static const JsonRecordShape kShape{"RawResponse", kRawFields, 1};
  QM_TRY(read_json_record(reader, kShape, [&](size_t field) -> Status {
    switch (field) {
      case 0:
        return assign(raw.abi, read_json_u32(reader));
      case 1:
        return assign(raw.telegraf_version, read_json_string(reader));
      case 2: {
        QM_TRY_ASSIGN(bool null, take_json_null(reader));
        if (null) return {};
        std::vector<SampleResult> results;
        QM_TRY(read_json_sequence(reader, [&]() -> Status {
          QM_TRY_ASSIGN(SampleResult r, read_sample_result(reader));
          results.push_back(std::move(r));
          return {};
        }));
        raw.results = std::move(results);
        return {};
      }
      case 3: {
        QM_TRY_ASSIGN(bool null, take_json_null(reader));
        if (null) return {};
        QM_TRY_ASSIGN(raw.parsers, read_json_strings(reader));
        return {};
      }
      default:
        return assign(raw.error, read_json_optional_string(reader));
    }
  }));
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
