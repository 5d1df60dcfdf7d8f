// `context list` and `context use`: the contexts of the contexts file. The
// entry routine runs them itself. Tokens and CA paths are never shown.
#pragma once

#include "qm-commands/cmds/core.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// A CURRENT / NAME / SERVER table, or a JSON array with --output json.
Status run_context_list(CommandContext& ctx);

// Makes the named context current: "using context {}".
Status run_context_use(const context_cmd::Use& args, CommandContext& ctx);

}  // namespace qm
