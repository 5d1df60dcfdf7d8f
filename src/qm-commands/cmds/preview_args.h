// Arguments of the preview commands: validate, render, explain, impact.
// The values the parser produces; their definitions, conversions and bodies
// are rows of the family's table (preview_commands.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// `validate [PATHS]...`: converted by the top-level conversion.
struct ValidateArgs {
  std::vector<std::string> paths;
};

// `render HOST [--kind KIND] [--version VERSION] [--base]`. `version` is the
// agent version to render for, not the program's version.
struct RenderArgs {
  std::string host;
  std::optional<AgentKind> kind;
  std::optional<std::string> version;
  bool base = false;
};

// `explain HOST KEY [--kind KIND] [--base]`.
struct ExplainArgs {
  std::string host;
  std::string key;
  std::optional<AgentKind> kind;
  bool base = false;
};

// `impact [--by KEYS]...`: every comma-separated piece of every --by.
struct ImpactArgs {
  std::vector<std::string> by;
};

}  // namespace qm
