#include "qm-spec/objects_read.h"

#include <cmath>
#include <limits>

#include "qm-core/text.h"

namespace qm {

std::string fmt_path_segment(const PathSegment& segment) {
  switch (segment.kind) {
    case PathSegmentKind::Index:
      return "[" + std::to_string(segment.index) + "]";
    case PathSegmentKind::Key:
    case PathSegmentKind::Variant:
      return segment.text;
    case PathSegmentKind::Unknown:
      break;
  }
  return "?";
}

std::string fmt_key_path(const KeyPath& path) {
  if (path.segments.empty()) return ".";
  std::string out;
  bool first = true;
  for (const auto& segment : path.segments) {
    if (segment.kind != PathSegmentKind::Index && !first) out += '.';
    out += fmt_path_segment(segment);
    first = false;
  }
  return out;
}

void PathTracker::record(const ReadPosition& position) {
  if (path_) return;
  path_ = KeyPath{position.segments()};
}

void record_error_path(PathTracker& tracker, const ReadPosition& position) { tracker.record(position); }

std::string TrackedReadError::message() const { return format_read_error(*this); }

std::string format_read_error(const TrackedReadError& error) {
  std::string path = fmt_key_path(error.path());
  if (path == ".") return error.text();
  return path + ": " + error.text();
}

Error ReadContext::fail(std::string message) {
  record_error_path(tracker, position);
  return Error::msg(std::move(message));
}

std::string invalid_type_message(const Json& value, std::string_view expected) {
  return "invalid type: " + unexpected_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value_message(const Json& value, std::string_view expected) {
  return "invalid value: " + unexpected_value(value) + ", expected " + std::string(expected);
}

std::string unknown_field_message(std::string_view key, const std::vector<std::string>& names) {
  std::string head = "unknown field `" + std::string(key) + "`, ";
  if (names.empty()) return head + "there are no fields";
  return head + "expected " + format_name_list(names);
}

std::string unknown_variant_message(std::string_view name, const std::vector<std::string>& names) {
  std::string head = "unknown variant `" + std::string(name) + "`, ";
  if (names.empty()) return head + "there are no variants";
  return head + "expected " + format_name_list(names);
}

Status read_value(const Json& value, std::string& out, ReadContext& context) {
  if (!value.is_string()) return context.fail(invalid_type_message(value, "a string"));
  out = value.get<std::string>();
  return ok_status();
}

Status read_value(const Json& value, std::uint32_t& out, ReadContext& context) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > max) return context.fail(invalid_value_message(value, "u32"));
    out = static_cast<std::uint32_t>(number);
    return ok_status();
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number < 0 || static_cast<std::uint64_t>(number) > max) {
      return context.fail(invalid_value_message(value, "u32"));
    }
    out = static_cast<std::uint32_t>(number);
    return ok_status();
  }
  return context.fail(invalid_type_message(value, "u32"));
}

Status read_value(const Json& value, double& out, ReadContext& context) {
  if (!value.is_number()) return context.fail(invalid_type_message(value, "f64"));
  out = value.get<double>();
  return ok_status();
}

Status read_value(const Json& value, bool& out, ReadContext& context) {
  if (!value.is_boolean()) return context.fail(invalid_type_message(value, "a boolean"));
  out = value.get<bool>();
  return ok_status();
}

Status read_value(const Json& value, Json& out, ReadContext& context) {
  switch (value.type()) {
    case Json::value_t::array: {
      Json copy = Json::array();
      for (size_t i = 0; i < value.size(); ++i) {
        PositionScope element(context, PathSegment::at_index(i));
        Json item;
        QM_TRY(read_value(value[i], item, context));
        copy.push_back(std::move(item));
      }
      out = std::move(copy);
      return ok_status();
    }
    case Json::value_t::object: {
      Json copy = Json::object();
      for (const auto& [key, item] : value.items()) {
        PositionScope entry(context, PathSegment::at_key(key));
        Json read;
        QM_TRY(read_value(item, read, context));
        copy[key] = std::move(read);
      }
      out = std::move(copy);
      return ok_status();
    }
    case Json::value_t::number_float: {
      double number = value.get<double>();
      out = std::isfinite(number) ? Json(number) : Json(nullptr);
      return ok_status();
    }
    default:
      out = value;
      return ok_status();
  }
}

Status read_enum_index(const Json& value, const std::vector<EnumName>& names, int& out, ReadContext& context) {
  std::string name;
  const Json* payload = nullptr;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object()) {
    if (value.size() != 1) {
      return context.fail(invalid_value_message(value, "map with a single key"));
    }
    name = value.begin().key();
    payload = &value.begin().value();
  } else {
    return context.fail(invalid_type_message(value, "string or map"));
  }
  const EnumName* match = nullptr;
  for (const auto& candidate : names) {
    if (candidate.name == name) {
      match = &candidate;
      break;
    }
  }
  if (match == nullptr) {
    std::vector<std::string> listed;
    for (const auto& candidate : names) listed.emplace_back(candidate.name);
    return context.fail(unknown_variant_message(name, listed));
  }
  if (payload != nullptr && !payload->is_null()) {
    PositionScope variant(context, PathSegment::at_variant(name));
    return context.fail(invalid_type_message(*payload, "unit"));
  }
  out = match->value;
  return ok_status();
}

}  // namespace qm
