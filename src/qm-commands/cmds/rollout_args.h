// Arguments of the rollout commands.
// The values the parser produces; their definitions, conversions and bodies
// are rows of the family's table (rollout_commands.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// What pause, resume, advance and abort share: the rollout (as the user wrote
// it) and an optional reason.
struct RolloutAct {
  std::string ro;
  std::optional<std::string> reason;
};

namespace rollout_cmd {
struct List {
  std::optional<std::string> state;
};
struct Show {
  std::string ro;
};
// `start KIND [--to REVISION] [--policy POLICY]`; no `to` means the latest
// revision.
struct Start {
  AgentKind kind = AgentKind::Telegraf;
  std::optional<int64_t> to;
  std::optional<std::string> policy;
};
struct Pause {
  RolloutAct act;
};
struct Resume {
  RolloutAct act;
};
struct Advance {
  RolloutAct act;
};
struct Abort {
  RolloutAct act;
};
struct Wait {
  std::string ro;
};
}  // namespace rollout_cmd
using RolloutCommand = std::variant<rollout_cmd::List, rollout_cmd::Show, rollout_cmd::Start, rollout_cmd::Pause,
                                    rollout_cmd::Resume, rollout_cmd::Advance, rollout_cmd::Abort, rollout_cmd::Wait>;

}  // namespace qm
