// The pin commands: list, create and delete. A pin holds agents on a
// revision instead of the release.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// Texts are kept as given; the selector, times and host name are checked by
// the body.
namespace pin_cmd {
struct Create {
  int64_t revision = 0;
  std::optional<std::string> selector;
  std::vector<AgentKind> kind;  // in command-line order; empty when not given
  std::optional<std::string> agent;
  std::string reason;
  std::optional<std::string> from;
  std::optional<std::string> until;

  bool operator==(const Create&) const = default;
};
struct Delete {
  std::string id;

  bool operator==(const Delete&) const = default;
};
}  // namespace pin_cmd

Status run_pin_list(CommandContext& ctx);
// The selector is checked before any request and sent in its table form;
// --agent names a host, whose one agent (of the --kind, when exactly one is
// given) is pinned.
Status run_pin_create(const pin_cmd::Create& args, CommandContext& ctx);
// Deletes exactly the pin named; nothing is looked up.
Status run_pin_delete(const pin_cmd::Delete& args, CommandContext& ctx);

}  // namespace qm
