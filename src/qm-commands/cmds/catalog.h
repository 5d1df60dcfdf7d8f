// `catalog search` and `catalog show`: the plugins of a catalog bundle.
#pragma once

#include "qm-commands/cmds/tools_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

Status run_catalog_search(const catalog_cmd::Search& args, CommandContext& ctx);
Status run_catalog_show(const catalog_cmd::Show& args, CommandContext& ctx);

}  // namespace qm
