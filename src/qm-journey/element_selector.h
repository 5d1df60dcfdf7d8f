// An element of a page or of a desktop application as the journey script
// API names it: the first argument of app.click, app.fill and app.waitFor.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace qm {

namespace element {
// By accessibility role and accessible name.
struct RoleName {
  std::optional<std::string> role;
  std::optional<std::string> name;
  bool operator==(const RoleName&) const = default;
};
// By visible text.
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Css {
  std::string selector;
  bool operator==(const Css&) const = default;
};
struct XPath {
  std::string expression;
  bool operator==(const XPath&) const = default;
};
// A CSS selector matched through shadow roots.
struct Pierce {
  std::string selector;
  bool operator==(const Pierce&) const = default;
};
// An element of a desktop application by any of its properties.
struct DesktopElement {
  std::optional<std::string> role;
  std::optional<std::string> name;
  std::optional<std::string> text;
  std::optional<std::string> automation_id;
  std::optional<std::string> class_name;
  std::optional<std::string> ocr;
  std::optional<std::string> window;
  bool operator==(const DesktopElement&) const = default;
};
}  // namespace element

using ElementSelector = std::variant<element::RoleName, element::Text, element::Css, element::XPath, element::Pierce,
                                     element::DesktopElement>;

// The selector as a JavaScript object literal with bare keys and JSON string
// values: { role: "button", name: "Sign in" }, { css: "#login" }.
std::string fmt_element_selector(const ElementSelector& selector);

}  // namespace qm
