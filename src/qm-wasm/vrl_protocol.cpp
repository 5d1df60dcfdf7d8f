#include "qm-wasm/vrl_protocol.h"

#include <array>

#include "qm-core/json_reader.h"
#include "qm-wasm/local_wasm_error.h"
#include "qm-wasm/reply_reader.h"
#include "qm-wasm/runner.h"
#include "qm-wasm/tool_run.h"

namespace qm::wasm {
namespace {

constexpr std::array<std::string_view, 1> kRawFields = {"error"};
constexpr std::array<std::string_view, 7> kResponseFields = {
    "abi", "vector_version", "vrl_version", "compiled", "diagnostics", "diagnostics_text", "results"};
constexpr std::array<std::string_view, 5> kDiagnosticFields = {"severity", "code", "message", "labels", "notes"};
constexpr std::array<std::string_view, 4> kLabelFields = {"message", "primary", "start", "end"};
constexpr std::array<std::string_view, 4> kResultFields = {"event", "output", "dropped", "error"};

Result<VrlLabel> read_label(JsonReader& reader) {
  VrlLabel label;
  static const JsonRecordShape kShape{"VrlLabel", kLabelFields, 4};
  QM_TRY(read_json_record(reader, kShape, [&](size_t field) -> Status {
    switch (field) {
      case 0:
        return assign(label.message, read_json_string(reader));
      case 1:
        return assign(label.primary, read_json_bool(reader));
      case 2:
        return assign(label.start, read_json_u64(reader));
      default:
        return assign(label.end, read_json_u64(reader));
    }
  }));
  return label;
}

Result<VrlDiagnostic> read_diagnostic(JsonReader& reader) {
  VrlDiagnostic diagnostic;
  static const JsonRecordShape kShape{"VrlDiagnostic", kDiagnosticFields, 3};
  QM_TRY(read_json_record(reader, kShape, [&](size_t field) -> Status {
    switch (field) {
      case 0:
        return assign(diagnostic.severity, read_json_string(reader));
      case 1:
        return assign(diagnostic.code, read_json_u64(reader));
      case 2:
        return assign(diagnostic.message, read_json_string(reader));
      case 3:
        return read_json_sequence(reader, [&]() -> Status {
          QM_TRY_ASSIGN(VrlLabel label, read_label(reader));
          diagnostic.labels.push_back(std::move(label));
          return {};
        });
      default:
        return assign(diagnostic.notes, read_json_strings(reader));
    }
  }));
  return diagnostic;
}

Result<VrlResult> read_result(JsonReader& reader) {
  VrlResult result;
  static const JsonRecordShape kShape{"VrlResult", kResultFields, 0, 0b0101, 4};
  QM_TRY(read_json_record(reader, kShape, [&](size_t field) -> Status {
    switch (field) {
      case 0:
        return assign(result.event, reader.read_value());
      case 1: {
        QM_TRY_ASSIGN(bool null, take_json_null(reader));
        if (null) return {};
        QM_TRY_ASSIGN(Json output, reader.read_value());
        result.output = std::move(output);
        return {};
      }
      case 2:
        return assign(result.dropped, read_json_bool(reader));
      default:
        return assign(result.error, read_json_optional_string(reader));
    }
  }));
  return result;
}

}  // namespace

std::string encode_vrl_request(const VrlRequest& request) {
  std::string out;
  out.reserve(128);
  out +=
      "{\"abi\":" + std::to_string(request.abi) + ",\"program\":" + json_string_text(request.program) + ",\"events\":[";
  for (size_t i = 0; i < request.events.size(); ++i) {
    if (i) out += ",";
    out += compact_json(request.events[i]);
  }
  out += "]";
  if (request.default_time) out += ",\"default_time\":" + json_string_text(*request.default_time);
  if (request.timezone) out += ",\"timezone\":" + json_string_text(*request.timezone);
  return out + "}";
}

Result<std::optional<std::string>> decode_raw(std::string_view bytes) {
  JsonReader reader(bytes, kReplyDepth);
  std::optional<std::string> error;
  static const JsonRecordShape kShape{"Raw", kRawFields, 0};
  QM_TRY(read_json_record(reader, kShape, [&](size_t) -> Status {
    QM_TRY_ASSIGN(error, read_json_optional_string(reader));
    return {};
  }));
  QM_TRY(reader.finish());
  return error;
}

Result<VrlResponse> decode_vrl_response(std::string_view bytes) {
  JsonReader reader(bytes, kReplyDepth);
  VrlResponse response;
  static const JsonRecordShape kShape{"VrlResponse", kResponseFields, 4};
  QM_TRY(read_json_record(reader, kShape, [&](size_t field) -> Status {
    switch (field) {
      case 0:
        return assign(response.abi, read_json_u32(reader));
      case 1:
        return assign(response.vector_version, read_json_string(reader));
      case 2:
        return assign(response.vrl_version, read_json_string(reader));
      case 3:
        return assign(response.compiled, read_json_bool(reader));
      case 4:
        return read_json_sequence(reader, [&]() -> Status {
          QM_TRY_ASSIGN(VrlDiagnostic d, read_diagnostic(reader));
          response.diagnostics.push_back(std::move(d));
          return {};
        });
      case 5:
        return assign(response.diagnostics_text, read_json_string(reader));
      default:
        return read_json_sequence(reader, [&]() -> Status {
          QM_TRY_ASSIGN(VrlResult r, read_result(reader));
          response.results.push_back(std::move(r));
          return {};
        });
    }
  }));
  QM_TRY(reader.finish());
  return response;
}

Result<VrlResponse> run_vrl_blocking(std::filesystem::path compiled_dir, std::span<const uint8_t> module,
                                     VrlRequest request) {
  QM_TRY_ASSIGN(auto runner, wasm_runner_new(tool_runner_settings(std::move(compiled_dir))));
  QM_TRY_ASSIGN(Instant clock, fix_default_time(request.default_time));
  QM_TRY_ASSIGN(std::string output, run_wasm_module(*runner, module, encode_vrl_request(request), clock));
  auto raw = decode_raw(output);
  if (!raw.ok()) return module_response_error(raw.error());
  if (*raw) return LocalWasmError::rejected(**raw);
  auto response = decode_vrl_response(output);
  if (!response.ok()) return module_response_error(response.error());
  return response;
}

Json vrl_response_to_value(const VrlResponse& response) {
  Json diagnostics = Json::array();
  for (const VrlDiagnostic& d : response.diagnostics) {
    Json labels = Json::array();
    for (const VrlLabel& l : d.labels)
      labels.push_back({{"message", l.message}, {"primary", l.primary}, {"start", l.start}, {"end", l.end}});
    diagnostics.push_back(
        {{"severity", d.severity}, {"code", d.code}, {"message", d.message}, {"labels", labels}, {"notes", d.notes}});
  }
  Json results = Json::array();
  for (const VrlResult& r : response.results)
    results.push_back({{"event", r.event},
                       {"output", r.output ? *r.output : Json(nullptr)},
                       {"dropped", r.dropped},
                       {"error", r.error ? Json(*r.error) : Json(nullptr)}});
  return Json{{"abi", response.abi},
              {"vector_version", response.vector_version},
              {"vrl_version", response.vrl_version},
              {"compiled", response.compiled},
              {"diagnostics", diagnostics},
              {"diagnostics_text", response.diagnostics_text},
              {"results", results}};
}

}  // namespace qm::wasm
