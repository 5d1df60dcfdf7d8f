#include "qm-commands/answer_id.h"

#include <fmt/format.h>

namespace qm {

std::optional<std::string> answer_text_id(const Json& object, std::string_view member) {
  const Json* value = json_member(object, member);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

Result<std::string> answer_id(const Json& object, std::string_view owner, std::string_view member) {
  if (auto id = answer_text_id(object, member)) return std::move(*id);
  return Error::msg(fmt::format("{} has no id", owner));
}

}  // namespace qm
