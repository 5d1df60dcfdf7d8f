// Arguments of the preview commands: validate, render, explain, impact.
// Each define_* adds its arguments or subcommands to the command it is given;
// each extract_* turns that command's matches into the value.
#pragma once

#include "qm-commands/argparse.h"
#include "qm-core/result.h"

namespace qm {

// `validate [PATHS]...`: converted by the top-level conversion.
struct ValidateArgs {
  std::vector<std::string> paths;
};
void define_validate_args(Command& cmd);

struct RenderArgs {};
void define_render_args(Command& cmd);
Result<RenderArgs> extract_render_args(const ArgMatches& matches);

struct ExplainArgs {};
void define_explain_args(Command& cmd);
Result<ExplainArgs> extract_explain_args(const ArgMatches& matches);

struct ImpactArgs {};
void define_impact_args(Command& cmd);
Result<ImpactArgs> extract_impact_args(const ArgMatches& matches);

}  // namespace qm
