// `token` and `enrollment-token`: API tokens and enrollment tokens, listed,
// created and revoked. A created token is shown once, on standard output
// alone; notices go to the error stream and never carry it.
#pragma once

#include <string>
#include <string_view>

#include "qm-commands/cmds/admin_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

Status run_token_list(const token_cmd::List& args, CommandContext& ctx);
Status run_token_create(const token_cmd::Create& args, CommandContext& ctx);
Status run_token_revoke(const token_cmd::Revoke& args, CommandContext& ctx);
Status run_enrollment_token_list(const enrollment_token_cmd::List& args, CommandContext& ctx);
Status run_enrollment_token_create(const enrollment_token_cmd::Create& args, CommandContext& ctx);
Status run_enrollment_token_revoke(const enrollment_token_cmd::Revoke& args, CommandContext& ctx);

// How to install and enroll an agent of that kind ("telegraf", "vector",
// "elastic-agent", "quillmarsh-agent") against the listener URL, after the
// line that reads the token without echoing it.
std::string format_enrollment_snippet(std::string_view kind_name, std::string_view agent_url);

}  // namespace qm
