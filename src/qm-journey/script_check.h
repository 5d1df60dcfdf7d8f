// The check of a journey script before it is handed back to the user: a
// syntax check by a real JavaScript engine, then the journey-API lint.
#pragma once

#include <cstdint>
#include <functional>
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
