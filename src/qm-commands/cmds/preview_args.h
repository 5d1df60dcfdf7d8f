// Arguments of the preview commands: validate, render, explain, impact.
// Each define_* adds its arguments or subcommands to the command it is given;
// each extract_* turns that command's matches into the value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qm-commands/argparse.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// `validate [PATHS]...`: converted by the top-level conversion.
struct ValidateArgs {
  std::vector<std::string> paths;
};
void define_validate_args(Command& cmd);

// `render HOST [--kind KIND] [--version VERSION] [--base]`. `version` is the
// agent version to render for, not the program's version.
struct RenderArgs {
  std::string host;
  std::optional<AgentKind> kind;
  std::optional<std::string> version;
  bool base = false;
};
void define_render_args(Command& cmd);
Result<RenderArgs> extract_render_args(const ArgMatches& matches);

// `explain HOST KEY [--kind KIND] [--base]`.
struct ExplainArgs {
  std::string host;
  std::string key;
  std::optional<AgentKind> kind;
  bool base = false;
};
void define_explain_args(Command& cmd);
Result<ExplainArgs> extract_explain_args(const ArgMatches& matches);

// `impact [--by KEYS]...`: every comma-separated piece of every --by.
struct ImpactArgs {
  std::vector<std::string> by;
};
void define_impact_args(Command& cmd);
Result<ImpactArgs> extract_impact_args(const ArgMatches& matches);

}  // namespace qm
