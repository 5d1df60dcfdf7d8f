// `token` and `enrollment-token`: API tokens and enrollment tokens, listed,
// created and revoked. A created token is shown once, on standard output
// alone; notices go to the error stream and never carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/cmds/admin.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

namespace token_cmd {
struct Create {
  std::string name;
  std::optional<std::string> service_account;  // none: the caller owns it
  std::vector<std::string> roles;
  std::optional<std::string> expires;
  bool operator==(const Create&) const = default;
};
}  // namespace token_cmd

namespace enrollment_token_cmd {
struct Create {
  std::string name;
  AgentKind kind = AgentKind::Telegraf;
  std::vector<std::string> labels;  // KEY=VALUE, checked by the body
  std::optional<std::string> host_kind;
  std::optional<std::string> mode;
  bool requires_approval = false;
  std::optional<uint64_t> max_uses;
  std::optional<std::string> expires;
  bool operator==(const Create&) const = default;
};
}  // namespace enrollment_token_cmd

Status run_token_list(CommandContext& ctx);
Status run_token_create(const token_cmd::Create& args, CommandContext& ctx);
Status run_token_revoke(const admin_cmd::ById& args, CommandContext& ctx);
Status run_enrollment_token_list(CommandContext& ctx);
Status run_enrollment_token_create(const enrollment_token_cmd::Create& args, CommandContext& ctx);
Status run_enrollment_token_revoke(const admin_cmd::ById& args, CommandContext& ctx);

// How to install and enroll an agent of that kind ("telegraf", "vector",
// "elastic-agent", "quillmarsh-agent") against the listener URL, after the
// line that reads the token without echoing it.
std::string format_enrollment_snippet(std::string_view kind_name, std::string_view agent_url);

}  // namespace qm
