// Arguments of the catalog commands.
// The values the parser produces; their definitions, conversions and bodies
// are rows of the family's table (catalog_commands.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

namespace catalog_cmd {
struct Search {
  std::string query;
  AgentKind kind = AgentKind::Telegraf;
  std::optional<std::string> version;
};
struct Show {
  AgentKind kind = AgentKind::Telegraf;
  std::string plugin;
  std::optional<std::string> version;
};
}  // namespace catalog_cmd
using CatalogCommand = std::variant<catalog_cmd::Search, catalog_cmd::Show>;

}  // namespace qm
