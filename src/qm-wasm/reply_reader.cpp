#include "qm-wasm/reply_reader.h"

#include <fmt/format.h>

#include "qm-wasm/local_wasm_error.h"

namespace qm::wasm {
namespace {

Result<JsonEvent> next_value(JsonReader& reader) { return reader.next(); }

Result<uint64_t> read_unsigned(JsonReader& reader, uint64_t max, std::string_view kind) {
  QM_TRY_ASSIGN(JsonEvent event, next_value(reader));
  if (event.kind == JsonEventKind::Unsigned) {
    if (event.unsigned_value > max)
      return json_read_error(fmt::format("invalid value: {}, expected {}", unexpected_event(event), kind), event.end);
    return event.unsigned_value;
  }
  if (event.kind == JsonEventKind::Signed)
    return json_read_error(fmt::format("invalid value: {}, expected {}", unexpected_event(event), kind), event.end);
  return json_invalid_type(event, kind);
}

template <class Value>
Result<std::map<std::string, Value>> read_map(JsonReader& reader,
                                              const std::function<Result<Value>(JsonReader&)>& value) {
  QM_TRY_ASSIGN(JsonEvent first, next_value(reader));
  if (first.kind != JsonEventKind::BeginObject) return json_invalid_type(first, "a map");
  std::map<std::string, Value> out;
  while (true) {
    QM_TRY_ASSIGN(JsonEvent key, reader.next());
    if (key.kind == JsonEventKind::EndObject) return out;
    QM_TRY_ASSIGN(Value v, value(reader));
    out[key.text] = std::move(v);
  }
}

}  // namespace

Result<uint32_t> read_json_u32(JsonReader& reader) {
  QM_TRY_ASSIGN(uint64_t v, read_unsigned(reader, UINT32_MAX, "u32"));
  return static_cast<uint32_t>(v);
}

Result<uint64_t> read_json_u64(JsonReader& reader) { return read_unsigned(reader, UINT64_MAX, "u64"); }

Result<bool> read_json_bool(JsonReader& reader) {
  QM_TRY_ASSIGN(JsonEvent event, next_value(reader));
  if (event.kind != JsonEventKind::Bool) return json_invalid_type(event, "a boolean");
  return event.boolean;
}

Status read_json_sequence(JsonReader& reader, const std::function<Status()>& element) {
  QM_TRY_ASSIGN(JsonEvent first, next_value(reader));
  if (first.kind != JsonEventKind::BeginArray) return json_invalid_type(first, "a sequence");
  while (true) {
    QM_TRY_ASSIGN(const JsonEvent* ahead, reader.peek());
    if (ahead->kind == JsonEventKind::EndArray) {
      QM_TRY(reader.next());
      return {};
    }
    QM_TRY(element());
  }
}

Result<std::vector<std::string>> read_json_strings(JsonReader& reader) {
  return read_json_list<read_json_string>(reader);
}

Result<std::map<std::string, std::string>> read_json_string_map(JsonReader& reader) {
  return read_map<std::string>(reader, [](JsonReader& r) { return read_json_string(r); });
}

Result<std::map<std::string, Json>> read_json_value_map(JsonReader& reader) {
  return read_map<Json>(reader, [](JsonReader& r) { return r.read_value(); });
}

Error module_response_error(const Error& reader_error) { return LocalWasmError::response(reader_error.display()); }

std::string json_string_text(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace qm::wasm
