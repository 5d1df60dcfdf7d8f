#include "qm-journey/script_lint.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace qm {
namespace {

// The operations of the journey API (see /catalog/journey/api.d.ts).
constexpr std::array<std::string_view, 17> kAppOperations = {
    "step",   "find",    "fill",    "drag",     "wait",     "click",    "clear",    "press",     "assert",
    "secret", "waitFor", "clickAt", "typeText", "snapshot", "readText", "navigate", "screenshot"};

// Globals of other automation frameworks a recorded or pasted script may use.
constexpr std::array<std::string_view, 6> kFrameworkGlobals = {"page",      "browser",    "driver",
                                                               "puppeteer", "playwright", "cy"};

// Host facilities a runner does not offer.
constexpr std::array<std::string_view, 23> kHostGlobals = {"setTimeout",
                                                           "setInterval",
                                                           "setImmediate",
                                                           "clearTimeout",
                                                           "clearInterval",
                                                           "queueMicrotask",
                                                           "fetch",
                                                           "XMLHttpRequest",
                                                           "WebSocket",
                                                           "EventSource",
                                                           "Worker",
                                                           "require",
                                                           "eval",
                                                           "Function",
                                                           "globalThis",
                                                           "process",
                                                           "Deno",
                                                           "Bun",
                                                           "os",
                                                           "std",
                                                           "WebAssembly",
                                                           "SharedArrayBuffer",
                                                           "Atomics"};

template <size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, const std::string& text) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

bool is_punct(const ScriptToken* token, std::string_view text) {
  return token != nullptr && token->kind == ScriptTokenKind::Punct && token->text == text;
}
bool is_ident(const ScriptToken* token) { return token != nullptr && token->kind == ScriptTokenKind::Ident; }
bool is_member_access(const ScriptToken* token) { return is_punct(token, ".") || is_punct(token, "?."); }

// The message for the identifier at `index`, or an empty text.
std::string lint_identifier(const std::vector<ScriptToken>& tokens, size_t index) {
  auto token_at = [&](size_t i) -> const ScriptToken* { return i < tokens.size() ? &tokens[i] : nullptr; };
  const ScriptToken& t = tokens[index];
  const ScriptToken* prev = index > 0 ? &tokens[index - 1] : nullptr;
  const ScriptToken* next = token_at(index + 1);
  const ScriptToken* after_next = token_at(index + 2);

  // A property name is the object's business, not a global.
  if (is_member_access(prev)) return {};

  if (t.text == "app") {
    if (is_punct(next, "[")) return fmt::format("line {}: dynamic access to app is not allowed", t.line);
    if (is_member_access(next) && is_ident(after_next)) {
      if (!is_one_of(kAppOperations, after_next->text)) {
        return fmt::format("line {}: app.{} is not part of the journey API", t.line, after_next->text);
      }
      const size_t rest = std::min(index + 3, tokens.size());
      if (after_next->text == "assert" && is_literal_assert_condition(std::span(tokens).subspan(rest))) {
        return fmt::format(
            "line {}: app.assert with a literal condition never fails; assert on a value, e.g. "
            "app.assert(app.find({{ text: \"monatlich\" }}), \"price missing\")",
            t.line);
      }
    }
    return {};
  }
  if (t.text == "console") {
    if (is_punct(next, ".") && is_ident(after_next) && after_next->text != "log") {
      return fmt::format("line {}: console.{} is not available; use console.log or print", t.line, after_next->text);
    }
    return {};
  }
  const bool framework = is_one_of(kFrameworkGlobals, t.text);
  if (framework && (is_punct(next, ".") || is_punct(next, "(")) && !is_declared_before(tokens, index)) {
    return fmt::format(
        "line {}: {} is not defined: journey scripts use the journey API, app.* (app.click({{ role: \"button\", "
        "name: \"…\" }}); see /catalog/journey/api.d.ts)",
        t.line, t.text);
  }
  if (t.text == "async" || t.text == "await") {
    return fmt::format("line {}: {} is not supported; the journey API is synchronous", t.line, t.text);
  }
  if (t.text == "import" || t.text == "export") {
    return fmt::format("line {}: modules are not available in journey scripts", t.line);
  }
  // An object key names no global.
  if (is_punct(next, ":") && (is_punct(prev, ",") || is_punct(prev, "{"))) return {};
  if (is_one_of(kHostGlobals, t.text)) {
    return fmt::format("line {}: {} is not available in journey scripts", t.line, t.text);
  }
  return {};
}

}  // namespace

bool is_declared_before(const std::vector<ScriptToken>& tokens, size_t index) {
  for (size_t k = 0; k + 1 <= index && k + 1 < tokens.size(); ++k) {
    const ScriptToken& keyword = tokens[k];
    if (keyword.kind == ScriptTokenKind::Ident &&
        (keyword.text == "const" || keyword.text == "let" || keyword.text == "var") && tokens[k + 1] == tokens[index]) {
      return true;
    }
  }
  return false;
}

bool is_literal_assert_condition(std::span<const ScriptToken> following) {
  if (following.size() < 2 || !is_punct(&following[0], "(")) return false;
  const ScriptToken& first = following[1];
  if (is_punct(&first, "{")) return true;
  if (first.kind != ScriptTokenKind::Str && first.kind != ScriptTokenKind::Other) return false;
  return following.size() >= 3 && (is_punct(&following[2], ",") || is_punct(&following[2], ")"));
}

std::vector<std::string> lint_journey_tokens(const std::vector<ScriptToken>& tokens) {
  std::vector<std::string> messages;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != ScriptTokenKind::Ident) continue;
    std::string message = lint_identifier(tokens, i);
    if (message.empty() || (!messages.empty() && messages.back() == message)) continue;
    messages.push_back(std::move(message));
  }
  return messages;
}

}  // namespace qm
