// Arguments of the import and catalog commands.
// The values the parser produces; their definitions, conversions and bodies
// are rows of the families' tables (import_commands.cpp, catalog_commands.cpp).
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

// The largest `--precedence`: a layer's precedence is a signed 64-bit
// integer, so anything above cannot be written to a layer file.
inline constexpr uint64_t kMaxImportPrecedence = 9223372036854775807ULL;

struct ImportTelegrafArgs {
  std::filesystem::path dir;
  std::string owner;
  std::optional<std::string> selector;
  uint64_t precedence = 0;
  std::string prefix;
};

struct ImportVectorArgs {
  std::filesystem::path path;
  std::string owner;
  std::optional<std::string> selector;
  uint64_t precedence = 0;
  std::string prefix;
};

namespace import_cmd {
struct Telegraf {
  ImportTelegrafArgs args;
};
struct Vector {
  ImportVectorArgs args;
};
}  // namespace import_cmd
using ImportCommand = std::variant<import_cmd::Telegraf, import_cmd::Vector>;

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
