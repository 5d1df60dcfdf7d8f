// Bodies of the administration and platform commands (user, team,
// role-binding, service-account, trust-anchor, zone, audit, assistant,
// tenant, platform): one table of what each sends and how it shows the
// answer, run by one body over shared steps.
#pragma once

#include "qm-commands/cmds/admin_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// The body of one administration command; defined for each command value of
// the families above (the table in admin.cpp).
template <class Command>
Status run_admin(const Command& args, CommandContext& ctx);

}  // namespace qm
