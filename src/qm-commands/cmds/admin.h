// Bodies of the administration and platform commands (user, team,
// role-binding, service-account, trust-anchor, zone, audit, assistant,
// tenant, platform): one table of what each sends and how it shows the
// answer, run by one body over shared steps.
#pragma once

#include <span>
#include <string>

#include "qm-commands/cmds/admin_args.h"
#include "qm-commands/context.h"
#include "qm-commands/output.h"
#include "qm-core/result.h"

namespace qm {

// The body of one administration command; defined for each command value of
// the families above (the table in admin.cpp).
template <class Command>
Status run_admin(const Command& args, CommandContext& ctx);

// The detail view of an object: its fields in key order, then each list of
// objects as a table with a column per key its objects hold (`items` with
// the given columns).
std::string detail_text(const Json& object, std::span<const ColumnSpec> item_columns = {});

}  // namespace qm
