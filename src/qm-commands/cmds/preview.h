// The commands, their options and bodies, that ask the service what the working copy would
// do before it is submitted: `validate`, `render`, `explain` and `impact`.
// A working copy is optional; inside one the request carries its overlay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// `validate [PATHS]...`.
struct ValidateArgs {
  std::vector<std::string> paths;

  bool operator==(const ValidateArgs&) const = default;
};

// `render HOST [--kind KIND] [--version VERSION] [--base]`. `version` is the
// agent version to render for, not the program's version.
struct RenderArgs {
  std::string host;
  std::optional<AgentKind> kind;
  std::optional<std::string> version;
  bool base = false;

  bool operator==(const RenderArgs&) const = default;
};

// `explain HOST KEY [--kind KIND] [--base]`.
struct ExplainArgs {
  std::string host;
  std::string key;
  std::optional<AgentKind> kind;
  bool base = false;

  bool operator==(const ExplainArgs&) const = default;
};

// `impact [--by KEYS]...`: every comma-separated piece of every --by.
struct ImpactArgs {
  std::vector<std::string> by;

  bool operator==(const ImpactArgs&) const = default;
};

// 3 when the service's validation did not pass.
Result<uint8_t> run_validate(const ValidateArgs& args, CommandContext& ctx);
Status run_render(const RenderArgs& args, CommandContext& ctx);
Status run_explain(const ExplainArgs& args, CommandContext& ctx);
Status run_impact(const ImpactArgs& args, CommandContext& ctx);

}  // namespace qm
