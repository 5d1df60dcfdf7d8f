#include "qm-journey/script_check.h"

#include <variant>

#include <fmt/format.h>

#include "qm-journey/script_lint.h"
#include "qm-journey/script_tokens.h"
#include "qm-js/loader.h"

namespace qm {
namespace {

std::string syntax_error_message(const CompileFailure& failure) {
  if (failure.line) return fmt::format("line {}: syntax error: {}", *failure.line, failure.message);
  return fmt::format("syntax error: {}", failure.message);
}

// The hint for the most common reason a pasted script does not compile.
std::optional<std::string> async_hint(std::string_view script) {
  auto tokens = tokenize_journey_script(script);
  if (!std::holds_alternative<std::vector<ScriptToken>>(tokens)) return std::nullopt;
  for (const ScriptToken& token : std::get<std::vector<ScriptToken>>(tokens)) {
    if (token.kind == ScriptTokenKind::Ident && (token.text == "async" || token.text == "await")) {
      return fmt::format(
          "line {}: the journey API is synchronous: no async or await (app.click(sel), not await page.click(sel); "
          "see /catalog/journey/api.d.ts)",
          token.line);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<CompileFailure> compile_journey_script(std::string_view script) {
  js::ScriptCheckOptions options;
  options.file_name = "journey.js";
  options.heap_limit = size_t{64} << 20;
  auto checked = js::check_script_syntax(script, options);
  if (!checked.ok()) return CompileFailure{std::nullopt, checked.error().display_alternate()};
  if (!checked->has_value()) return std::nullopt;
  const js::ScriptSyntaxError& error = **checked;
  CompileFailure failure;
  if (error.line != 0) failure.line = error.line;
  failure.message = error.name.empty() || error.name == "Error" ? error.message : error.name + ": " + error.message;
  return failure;
}

std::vector<std::string> check_journey_script(std::string_view script) {
  return check_journey_script(script, compile_journey_script);
}

std::vector<std::string> check_journey_script(std::string_view script, const ScriptCompiler& compile) {
  std::optional<CompileFailure> failure;
  // The engine reads NUL-terminated text: a NUL would hide what follows it.
  if (script.find('\0') != std::string_view::npos) {
    failure = CompileFailure{std::nullopt, "script contains a NUL byte"};
  } else {
    failure = compile(script);
  }
  if (failure) {
    std::vector<std::string> messages{syntax_error_message(*failure)};
    if (auto hint = async_hint(script)) messages.push_back(std::move(*hint));
    return messages;
  }
  auto tokens = tokenize_journey_script(script);
  if (const auto* error = std::get_if<TokenizeError>(&tokens)) {
    return {fmt::format("line {}: {}", error->line, error->message)};
  }
  return lint_journey_tokens(std::get<std::vector<ScriptToken>>(tokens));
}

}  // namespace qm
