// Bodies of the secret commands: list, show, set, disable, deliveries. A
// secret's value goes to the service and nowhere else: it is never printed,
// logged, quoted in an error or kept in a file; what the commands show of a
// secret is its metadata.
#pragma once

#include <string_view>

#include "qm-commands/cmds/secret_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

Status run_secret_list(const secret_cmd::List& args, CommandContext& ctx);
Status run_secret_show(const secret_cmd::Show& args, CommandContext& ctx);
// The value is the bytes of --from-file, else one line of standard input
// without its line end (on a terminal after a prompt, with echo off).
Status run_secret_set(const secret_cmd::Set& args, CommandContext& ctx);
Status run_secret_disable(const secret_cmd::Disable& args, CommandContext& ctx);
Status run_secret_deliveries(const secret_cmd::Deliveries& args, CommandContext& ctx);

// The text without one final "\r\n", or else one final "\n".
std::string_view strip_line_end(std::string_view text);

}  // namespace qm
