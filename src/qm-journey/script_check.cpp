#include "qm-journey/script_check.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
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
std::optional<std::string> async_hint(const std::vector<ScriptToken>& tokens) {
  for (const ScriptToken& token : tokens) {
    if (token.kind == ScriptTokenKind::Ident && (token.text == "async" || token.text == "await")) {
      return fmt::format(
          "line {}: the journey API is synchronous: no async or await (app.click(sel), not await page.click(sel); "
          "see /catalog/journey/api.d.ts)",
          token.line);
    }
  }
  return std::nullopt;
}

js::ScriptCheckOptions journey_check_options() {
  js::ScriptCheckOptions options;
  options.file_name = "journey.js";
  options.heap_limit = size_t{64} << 20;
  return options;
}

std::optional<CompileFailure> compile_failure(const Result<std::optional<js::ScriptSyntaxError>>& checked) {
  if (!checked.ok()) return CompileFailure{std::nullopt, checked.error().display_alternate()};
  if (!checked->has_value()) return std::nullopt;
  const js::ScriptSyntaxError& error = **checked;
  CompileFailure failure;
  if (error.line != 0) failure.line = error.line;
  failure.message = error.name.empty() || error.name == "Error" ? error.message : error.name + ": " + error.message;
  return failure;
}

constexpr std::string_view kNulFailure = "script contains a NUL byte";

}  // namespace

std::optional<CompileFailure> compile_journey_script(std::string_view script) {
  return compile_failure(js::check_script_syntax(script, journey_check_options()));
}

struct EngineCompileTask::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<std::string> script;
  bool closing = false;
  std::optional<std::optional<CompileFailure>> outcome;
  std::thread thread;

  void run() {
    std::optional<CompileFailure> failure;
    // An exception may not leave a thread (the process would end): it is
    // the engine's failure.
    try {
      auto checker = js::start_script_checker(journey_check_options());
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return script.has_value() || closing; });
      if (!script) return;
      const std::string_view text = *script;
      lock.unlock();
      if (!checker.ok()) {
        failure = CompileFailure{std::nullopt, checker.error().display_alternate()};
      } else {
        failure = compile_failure((*checker)->check(text));
      }
    } catch (const std::bad_alloc&) {
      failure = CompileFailure{std::nullopt, "out of memory"};
    } catch (...) {
      failure = CompileFailure{std::nullopt, "the engine failed"};
    }
    std::lock_guard lock(mutex);
    outcome = std::move(failure);
    wake.notify_all();
  }
};

EngineCompileTask::EngineCompileTask() : state_(std::make_unique<State>()) {
  try {
    state_->thread = std::thread([state = state_.get()] { state->run(); });
  } catch (const std::system_error& error) {
    state_->outcome = CompileFailure{std::nullopt, std::string("starting the engine thread: ") + error.what()};
  }
}

EngineCompileTask::~EngineCompileTask() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

void EngineCompileTask::start(std::string script) {
  std::lock_guard lock(state_->mutex);
  state_->script = std::move(script);
  state_->wake.notify_all();
}

bool EngineCompileTask::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->script.has_value();
}

std::optional<CompileFailure> EngineCompileTask::finish() {
  std::unique_lock lock(state_->mutex);
  state_->wake.wait(lock, [&] { return state_->outcome.has_value(); });
  return *state_->outcome;
}

void start_journey_script_compile(std::string_view script, ScriptCompileTask& compile) {
  // The engine reads NUL-terminated text: a NUL would hide what follows it.
  if (script.find('\0') == std::string_view::npos) compile.start(std::string(script));
}

std::vector<std::string> check_journey_script(std::string_view script) {
  EngineCompileTask compile;
  return check_journey_script(script, compile);
}

std::vector<std::string> check_journey_script(std::string_view script, const ScriptCompiler& compile) {
  CompilerTask task(compile);
  return check_journey_script(script, task);
}

std::vector<std::string> check_journey_script(std::string_view script, ScriptCompileTask& compile) {
  const bool has_nul = script.find('\0') != std::string_view::npos;
  if (!has_nul && !compile.started()) start_journey_script_compile(script, compile);
  // The tokens and the lint while the engine compiles; the lint counts
  // only for a script that compiles.
  auto tokens = tokenize_journey_script(script);
  auto* list = std::get_if<std::vector<ScriptToken>>(&tokens);
  std::vector<std::string> lint;
  if (list != nullptr) lint = lint_journey_tokens(*list);
  const std::optional<CompileFailure> failure =
      has_nul ? std::optional(CompileFailure{std::nullopt, std::string(kNulFailure)}) : compile.finish();
  if (failure) {
    std::vector<std::string> messages{syntax_error_message(*failure)};
    if (list != nullptr) {
      if (auto hint = async_hint(*list)) messages.push_back(std::move(*hint));
    }
    return messages;
  }
  if (const auto* error = std::get_if<TokenizeError>(&tokens)) {
    return {fmt::format("line {}: {}", error->line, error->message)};
  }
  return lint;
}

}  // namespace qm
