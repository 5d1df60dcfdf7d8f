// `catalog search` and `catalog show`: the plugins of a catalog bundle.
#pragma once

#include <optional>
#include <string>

#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// The options of each command; their arguments are bound to these fields in
// the family's table (catalog_commands.cpp).
namespace catalog_cmd {
struct Search {
  std::string query{};
  AgentKind kind = AgentKind::Telegraf;
  std::optional<std::string> version{};
  bool operator==(const Search&) const = default;
};
struct Show {
  AgentKind kind = AgentKind::Telegraf;
  std::string plugin{};
  std::optional<std::string> version{};
  bool operator==(const Show&) const = default;
};
}  // namespace catalog_cmd

Status run_catalog_search(const catalog_cmd::Search& args, CommandContext& ctx);
Status run_catalog_show(const catalog_cmd::Show& args, CommandContext& ctx);

}  // namespace qm
