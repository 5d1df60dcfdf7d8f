// The rollout commands: list, show, start, the four steering commands and
// wait. A rollout is named as the user wrote it ("3", "RO-3") and sent as
// one path segment; nothing is looked up by a partial match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

namespace rollout_cmd {
struct List {
  std::optional<std::string> state;

  bool operator==(const List&) const = default;
};
struct Show {
  std::string ro;

  bool operator==(const Show&) const = default;
};
// `start KIND [--to REVISION] [--policy POLICY]`; no `to` means the latest
// revision.
struct Start {
  AgentKind kind = AgentKind::Telegraf;
  std::optional<int64_t> to;
  std::optional<std::string> policy;

  bool operator==(const Start&) const = default;
};
struct Wait {
  std::string ro;

  bool operator==(const Wait&) const = default;
};
}  // namespace rollout_cmd

// What pause, resume, advance and abort take: the rollout (as the user wrote
// it) and an optional reason.
struct RolloutAct {
  std::string ro;
  std::optional<std::string> reason;

  bool operator==(const RolloutAct&) const = default;
};

Status run_rollout_list(const rollout_cmd::List& args, CommandContext& ctx);
Status run_rollout_show(const rollout_cmd::Show& args, CommandContext& ctx);
Status run_rollout_start(const rollout_cmd::Start& args, CommandContext& ctx);
Status run_rollout_pause(const RolloutAct& args, CommandContext& ctx);
Status run_rollout_resume(const RolloutAct& args, CommandContext& ctx);
Status run_rollout_advance(const RolloutAct& args, CommandContext& ctx);
Status run_rollout_abort(const RolloutAct& args, CommandContext& ctx);

// Polls the rollout every poll interval, writing "RO-{number}: {state}" to
// the error stream whenever its state changes, until it is "completed"
// (exit 0) or "halted" or "aborted" (exit 3); then prints it.
Result<uint8_t> run_rollout_wait(const rollout_cmd::Wait& args, CommandContext& ctx);

}  // namespace qm
