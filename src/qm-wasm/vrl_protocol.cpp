#include "qm-wasm/vrl_protocol.h"

#include "qm-core/json_reader.h"
#include "qm-wasm/local_wasm_error.h"
#include "qm-wasm/reply_reader.h"
#include "qm-wasm/runner.h"
#include "qm-wasm/tool_run.h"

namespace qm::wasm {
namespace {

Result<VrlLabel> read_label(JsonReader& reader) {
  static constexpr JsonField<VrlLabel> kFields[] = {
      {"message", true, read_member<&VrlLabel::message, read_json_string>},
      {"primary", true, read_member<&VrlLabel::primary, read_json_bool>},
      {"start", true, read_member<&VrlLabel::start, read_json_u64>},
      {"end", true, read_member<&VrlLabel::end, read_json_u64>},
  };
  return read_json_record(reader, "VrlLabel", kFields);
}

Result<VrlDiagnostic> read_diagnostic(JsonReader& reader) {
  static constexpr JsonField<VrlDiagnostic> kFields[] = {
      {"severity", true, read_member<&VrlDiagnostic::severity, read_json_string>},
      {"code", true, read_member<&VrlDiagnostic::code, read_json_u64>},
      {"message", true, read_member<&VrlDiagnostic::message, read_json_string>},
      {"labels", false, read_member<&VrlDiagnostic::labels, read_json_list<read_label>>},
      {"notes", false, read_member<&VrlDiagnostic::notes, read_json_strings>},
  };
  return read_json_record(reader, "VrlDiagnostic", kFields);
}

Result<VrlResult> read_result(JsonReader& reader) {
  static constexpr JsonField<VrlResult> kFields[] = {
      {"event", true, read_member<&VrlResult::event, read_json_value>},
      {"output", false, read_member<&VrlResult::output, read_json_nullable<read_json_value>>},
      {"dropped", true, read_member<&VrlResult::dropped, read_json_bool>},
      {"error", false, read_member<&VrlResult::error, read_json_optional_string>},
  };
  // The array form holds every field, the optional ones included.
  return read_json_record(reader, "VrlResult", kFields, 4);
}

// The one member read before the rest: a module that rejects the request
// answers with only its error.
struct Raw {
  std::optional<std::string> error;
};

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
  static constexpr JsonField<Raw> kFields[] = {
      {"error", false, read_member<&Raw::error, read_json_optional_string>},
  };
  JsonReader reader(bytes, kReplyDepth);
  QM_TRY_ASSIGN(Raw raw, read_json_record(reader, "Raw", kFields));
  QM_TRY(reader.finish());
  return raw.error;
}

Result<VrlResponse> decode_vrl_response(std::string_view bytes) {
  static constexpr JsonField<VrlResponse> kFields[] = {
      {"abi", true, read_member<&VrlResponse::abi, read_json_u32>},
      {"vector_version", true, read_member<&VrlResponse::vector_version, read_json_string>},
      {"vrl_version", true, read_member<&VrlResponse::vrl_version, read_json_string>},
      {"compiled", true, read_member<&VrlResponse::compiled, read_json_bool>},
      {"diagnostics", false, read_member<&VrlResponse::diagnostics, read_json_list<read_diagnostic>>},
      {"diagnostics_text", false, read_member<&VrlResponse::diagnostics_text, read_json_string>},
      {"results", false, read_member<&VrlResponse::results, read_json_list<read_result>>},
  };
  JsonReader reader(bytes, kReplyDepth);
  QM_TRY_ASSIGN(VrlResponse response, read_json_record(reader, "VrlResponse", kFields));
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
