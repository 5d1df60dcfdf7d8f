#include "qm-journey/element_selector.h"

#include <utility>
#include <vector>

#include "qm-journey/script_text.h"

namespace qm {
namespace {

using Piece = std::pair<const char*, const std::optional<std::string>*>;

std::string object_literal(const std::vector<Piece>& pieces) {
  std::string out = "{ ";
  bool first = true;
  for (const auto& [key, value] : pieces) {
    if (!value->has_value()) continue;
    if (!first) out += ", ";
    first = false;
    out += key;
    out += ": ";
    out += script::json_quote(**value);
  }
  out += " }";
  return out;
}

std::string single(const char* key, const std::string& value) {
  return std::string("{ ") + key + ": " + script::json_quote(value) + " }";
}

struct Formatter {
  std::string operator()(const element::RoleName& s) const {
    return object_literal({{"role", &s.role}, {"name", &s.name}});
  }
  std::string operator()(const element::Text& s) const { return single("text", s.text); }
  std::string operator()(const element::Css& s) const { return single("css", s.selector); }
  std::string operator()(const element::XPath& s) const { return single("xpath", s.expression); }
  std::string operator()(const element::Pierce& s) const { return single("pierce", s.selector); }
  std::string operator()(const element::DesktopElement& s) const {
    return object_literal({{"role", &s.role},
                           {"name", &s.name},
                           {"text", &s.text},
                           {"automationId", &s.automation_id},
                           {"className", &s.class_name},
                           {"ocr", &s.ocr},
                           {"window", &s.window}});
  }
};

}  // namespace

std::string fmt_element_selector(const ElementSelector& selector) { return std::visit(Formatter{}, selector); }

}  // namespace qm
