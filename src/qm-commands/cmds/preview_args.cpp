#include "qm-commands/cmds/preview_args.h"

namespace qm {

void define_validate_args(Command& cmd) {
  cmd.group("ValidateArgs", {"paths"});
  cmd.positional("paths").multiple().help("Only report diagnostics of these files");
}

void define_render_args(Command&) {}

Result<RenderArgs> extract_render_args(const ArgMatches&) { return RenderArgs{}; }

void define_explain_args(Command&) {}

Result<ExplainArgs> extract_explain_args(const ArgMatches&) { return ExplainArgs{}; }

void define_impact_args(Command&) {}

Result<ImpactArgs> extract_impact_args(const ArgMatches&) { return ImpactArgs{}; }

}  // namespace qm
