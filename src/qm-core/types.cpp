#include "qm-core/types.h"

#include <algorithm>

#include "qm-core/ascii.h"
#include "qm-core/text.h"

namespace qm {
namespace {

template <class Kind>
Result<Kind> parse_kind(std::string_view text, const std::vector<std::string>& names, std::string_view what) {
  auto it = std::find(names.begin(), names.end(), text);
  if (it == names.end()) return Error::msg("unknown " + std::string(what) + " " + quoted(text));
  return static_cast<Kind>(it - names.begin());
}

}  // namespace

const std::vector<std::string>& agent_kind_texts() {
  static const std::vector<std::string> names = {"telegraf", "elastic-agent", "quillmarsh-agent", "vector"};
  return names;
}

const std::vector<std::string>& spec_kind_texts() {
  static const std::vector<std::string> names = {
      "Layer", "Bundle", "Route", "Secret", "Journey", "RolloutPolicy", "ApprovalPolicy", "Settings", "Placement",
  };
  return names;
}

Result<AgentKind> parse_agent_kind(std::string_view text) {
  return parse_kind<AgentKind>(text, agent_kind_texts(), "AgentKind");
}

std::string_view fmt_agent_kind(AgentKind kind) { return agent_kind_texts()[static_cast<size_t>(kind)]; }

Result<SpecKind> parse_spec_kind(std::string_view text) {
  return parse_kind<SpecKind>(text, spec_kind_texts(), "SpecKind");
}

std::string_view fmt_spec_kind(SpecKind kind) { return spec_kind_texts()[static_cast<size_t>(kind)]; }

bool is_valid_object_name(SpecKind kind, std::string_view name) {
  if (name.empty()) return false;
  if (kind == SpecKind::Secret)
    return std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_alnum(c) || c == '_'; });
  return name.size() <= 253 && is_ascii_lower_alnum(name.front()) && is_ascii_lower_alnum(name.back()) &&
         std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_lower_alnum(c) || c == '-' || c == '.'; });
}

bool is_valid_owner(std::string_view owner) {
  return !owner.empty() && owner.size() <= 63 && is_ascii_lower_alnum(owner.front()) &&
         std::all_of(owner.begin(), owner.end(), [](char c) { return is_ascii_lower_alnum(c) || c == '-'; });
}

bool is_valid_label_value(std::string_view value) {
  size_t count = 0;
  for (size_t pos = 0; pos < value.size();) {
    Utf8Char ch = decode_utf8(value, pos);
    if (ch.value <= 0x1F || (ch.value >= 0x7F && ch.value <= 0x9F)) return false;
    if (++count > 256) return false;
    pos += ch.length;
  }
  return true;
}

}  // namespace qm
