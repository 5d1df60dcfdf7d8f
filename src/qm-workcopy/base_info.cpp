#include "qm-workcopy/base_info.h"

#include <fmt/format.h>

#include <array>

#include "qm-core/json.h"

namespace qm {

namespace {

constexpr std::array<std::string_view, 2> kBaseInfoFields{"revision", "change_set"};
constexpr std::array<std::string_view, 3> kChangeSetRefFields{"id", "number", "state"};

std::string json_string(std::string_view text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Result<ChangeSetRef> deserialize_change_set_ref(JsonReader& reader) {
  ChangeSetRef ref;
  QM_TRY(read_json_record(reader, {"ChangeSetRef", kChangeSetRefFields, 2}, [&](size_t field) -> Status {
    switch (field) {
      case 0: {
        QM_TRY_ASSIGN(ref.id, read_json_string(reader));
        return {};
      }
      case 1: {
        QM_TRY_ASSIGN(ref.number, read_json_i64(reader));
        return {};
      }
      default: {
        QM_TRY_ASSIGN(ref.state, read_json_optional_string(reader));
        return {};
      }
    }
  }));
  return ref;
}

Result<BaseInfo> visit_map_base_info(JsonReader& reader) {
  BaseInfo info;
  QM_TRY(read_json_record(reader, {"BaseInfo", kBaseInfoFields, 1}, [&](size_t field) -> Status {
    if (field == 0) {
      QM_TRY_ASSIGN(info.revision, read_json_i64(reader));
      return {};
    }
    QM_TRY_ASSIGN(bool none, take_json_null(reader));
    if (none) {
      info.change_set.reset();
      return {};
    }
    QM_TRY_ASSIGN(info.change_set, deserialize_change_set_ref(reader));
    return {};
  }));
  return info;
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
