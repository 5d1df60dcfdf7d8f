// The check of a journey script before it is handed back to the user: a
// syntax check by a real JavaScript engine, then the journey-API lint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// What the syntax check reports for a script that does not compile, or for
// an engine that could not be started (then without a line).
struct CompileFailure {
  std::optional<uint32_t> line;
  std::string message;  // "SyntaxError: expected expression, got ';'"
};

// Compiles a script (never runs it): none when it compiles.
using ScriptCompiler = std::function<std::optional<CompileFailure>(std::string_view script)>;

// A syntax check that runs beside other work: start hands the script over,
// finish waits for its outcome.
class ScriptCompileTask {
 public:
  virtual ~ScriptCompileTask() = default;
  virtual void start(std::string script) = 0;
  virtual bool started() const = 0;
  // None when the script compiles. Called once, after start.
  virtual std::optional<CompileFailure> finish() = 0;
};

// A ScriptCompiler run as a task, in finish.
class CompilerTask final : public ScriptCompileTask {
 public:
  explicit CompilerTask(const ScriptCompiler& compile) : compile_(compile) {}
  void start(std::string script) override { script_ = std::move(script); }
  bool started() const override { return script_.has_value(); }
  std::optional<CompileFailure> finish() override { return compile_(*script_); }

 private:
  const ScriptCompiler& compile_;
  std::optional<std::string> script_;
};

// The project's engine as a task. Making it starts, on a thread of its own,
// the loading of the engine and the creation of the context the script will
// be compiled in, so both overlap whatever the caller does before the script
// is ready; the compilation then overlaps the lint. Dropping it waits for
// that thread. A failure of the engine, an exception in its thread included,
// is the check's outcome, without a line.
class EngineCompileTask final : public ScriptCompileTask {
 public:
  EngineCompileTask();
  ~EngineCompileTask() override;
  EngineCompileTask(const EngineCompileTask&) = delete;
  EngineCompileTask& operator=(const EngineCompileTask&) = delete;

  void start(std::string script) override;
  bool started() const override;
  std::optional<CompileFailure> finish() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Starts the task on a script; a script holding a NUL byte is not handed to
// the engine (it reads NUL-terminated text), its failure is found by the
// check below.
void start_journey_script_compile(std::string_view script, ScriptCompileTask& compile);

// check_journey_script with the compilation as a task, started here unless
// start_journey_script_compile already did; the lint runs while it compiles.
std::vector<std::string> check_journey_script(std::string_view script, ScriptCompileTask& compile);

// The syntax check with the project's engine (loaded on first use), compile
// only, under a 64 MiB heap, positions in "journey.js". A failure without a
// position (out of memory, nesting too deep, an engine that does not start)
// has no line.
std::optional<CompileFailure> compile_journey_script(std::string_view script);

// The findings for a script, in the order found; empty when it passes. It
// never fails: an engine that cannot be started is a finding too. A script
// that does not compile gets one "syntax error" message, and at most the hint
// that the journey API is synchronous; lint runs only on scripts that compile.
std::vector<std::string> check_journey_script(std::string_view script, const ScriptCompiler& compile);

// The same with the project's JavaScript engine, loaded on first use.
std::vector<std::string> check_journey_script(std::string_view script);

}  // namespace qm
