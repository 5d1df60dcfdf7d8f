// Bodies of the commands that ask the service what the working copy would
// do before it is submitted: `validate`, `render`, `explain` and `impact`.
// A working copy is optional; inside one the request carries its overlay.
#pragma once

#include <cstdint>

#include "qm-commands/cmds/preview_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// 3 when the service's validation did not pass.
Result<uint8_t> run_validate(const ValidateArgs& args, CommandContext& ctx);
Status run_render(const RenderArgs& args, CommandContext& ctx);
Status run_explain(const ExplainArgs& args, CommandContext& ctx);
Status run_impact(const ImpactArgs& args, CommandContext& ctx);

}  // namespace qm
