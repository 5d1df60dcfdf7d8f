#include "qm-workcopy/base_info.h"

#include <fmt/format.h>

#include "qm-core/json.h"

namespace qm {

namespace {

std::string json_string(std::string_view text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Result<ChangeSetRef> deserialize_change_set_ref(JsonReader& reader) {
  static constexpr JsonField<ChangeSetRef> kFields[] = {
      {"id", true, read_member<&ChangeSetRef::id, read_json_string>},
      {"number", true, read_member<&ChangeSetRef::number, read_json_i64>},
      {"state", false, read_member<&ChangeSetRef::state, read_json_optional_string>},
  };
  return read_json_record(reader, "ChangeSetRef", kFields);
}

Result<BaseInfo> visit_map_base_info(JsonReader& reader) {
  static constexpr JsonField<BaseInfo> kFields[] = {
      {"revision", true, read_member<&BaseInfo::revision, read_json_i64>},
      {"change_set", false, read_member<&BaseInfo::change_set, read_json_nullable<deserialize_change_set_ref>>},
  };
  return read_json_record(reader, "BaseInfo", kFields);
}

Result<BaseInfo> parse_base_info(std::string_view text) {
  JsonReader reader(text);
  QM_TRY_ASSIGN(BaseInfo info, visit_map_base_info(reader));
  QM_TRY(reader.finish());
  return info;
}

std::string base_info_json_text(const BaseInfo& info) {
  std::string text = fmt::format("{{\n  \"revision\": {}", info.revision);
  if (info.change_set) {
    const ChangeSetRef& ref = *info.change_set;
    text +=
        fmt::format(",\n  \"change_set\": {{\n    \"id\": {},\n    \"number\": {}", json_string(ref.id), ref.number);
    if (ref.state) text += fmt::format(",\n    \"state\": {}", json_string(*ref.state));
    text += "\n  }";
  }
  text += "\n}\n";
  return text;
}

Json change_set_ref_to_value(const ChangeSetRef& ref) {
  Json value = Json::object();
  value["id"] = ref.id;
  value["number"] = ref.number;
  if (ref.state) value["state"] = *ref.state;
  return value;
}

}  // namespace qm
