// Bodies of the pin commands: list, create and delete.
#pragma once

#include "qm-commands/cmds/rollout_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

Status run_pin_list(const pin_cmd::List& args, CommandContext& ctx);
// The selector is checked before any request and sent in its table form;
// --agent names a host, whose one agent (of the --kind, when exactly one is
// given) is pinned.
Status run_pin_create(const pin_cmd::Create& args, CommandContext& ctx);
// Deletes exactly the pin named; nothing is looked up.
Status run_pin_delete(const pin_cmd::Delete& args, CommandContext& ctx);

}  // namespace qm
