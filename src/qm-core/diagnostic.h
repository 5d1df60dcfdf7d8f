// One finding of a check, from the service's answers or the local spec check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

enum class Level { Syntax, Spec, Schema, Sandbox };
enum class Severity { Error, Warning, Info };

struct Diagnostic {
  Level level = Level::Syntax;
  Severity severity = Severity::Error;
  std::string code;
  std::string message;
  std::optional<std::string> file;
  std::optional<std::string> path;
  std::optional<uint32_t> line;
  std::optional<std::string> host;
  std::optional<std::string> agent_kind;
  std::optional<std::string> agent_version;
  std::optional<std::string> artifact_hash;

  bool operator==(const Diagnostic&) const = default;
};

}  // namespace qm
