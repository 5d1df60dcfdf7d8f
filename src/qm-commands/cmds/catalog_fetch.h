// Catalog modules on the user's machine: the module cache under wasm/ in the
// cache directory, the conditional fetch that keeps it current, and the
// version choices of the tool and catalog commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-core/types.h"

namespace qm {

// The module's bytes, fetched or from the cache. A module is returned only
// when its SHA-256 matches the digest its record holds, also offline.
Result<std::string> fetch_wasm_module(CommandContext& ctx, std::string_view kind, std::string_view version,
                                      std::string_view name);

// The version most of the tenant's agents of that kind run.
Result<std::string> find_common_agent_version(CommandContext& ctx, std::string_view kind);
// The newest catalog bundle of the kind.
Result<std::string> find_latest_catalog_bundle(CommandContext& ctx, AgentKind kind);

// Creates the directory with every missing parent; an existing one is fine.
Status ensure_dir(const std::filesystem::path& path);

// "HTTP {}": an ordinary error.
Error err_http_status(uint16_t status);
// "no {} agents to take the version from; give --version": a usage error.
Error err_no_agents_for_version(std::string_view kind);
// The `version` of each element whose `agent_kind` is the kind, in order.
std::vector<std::string> collect_agent_kind_versions(const Json& items, std::string_view kind);

// The name of a module's digest record: "{kind}-{version}-{name}.sha256"
// with every slash and backslash of the version an underscore.
std::string digest_record_name(std::string_view kind, std::string_view version, std::string_view name);

}  // namespace qm
