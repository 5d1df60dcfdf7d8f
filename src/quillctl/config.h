// The contexts file: named connection settings (server URL, API token, an
// optional file of extra CA roots) and the name of the current one.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/env.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// One context.
struct Ctx {
  std::string server;  // as login stored it
  std::string token;   // in the clear: the file's mode protects it
  std::optional<std::filesystem::path> ca_cert;

  bool operator==(const Ctx&) const = default;
};

// The whole contexts file. std::map orders names by their bytes, the order
// of every write and listing.
struct Config {
  std::optional<std::string> current;
  std::map<std::string, Ctx> contexts;

  bool operator==(const Config&) const = default;
};

// QUILLCTL_CONFIG, else $XDG_CONFIG_HOME/quillctl/config.toml, else
// $HOME/.config/quillctl/config.toml (relative when HOME is not set).
std::filesystem::path config_path(const EnvLookup& env = process_env);
// $XDG_CACHE_HOME/quillctl, else $HOME/.cache/quillctl. Not created here.
std::filesystem::path cache_dir(const EnvLookup& env = process_env);

// A missing file (or directory on its path) reads as an empty Config; any
// other failure is "reading {path}" over the cause. Only a regular file of
// at most kMaxContextsFileBytes is read (a FIFO is refused, not waited on).
Result<Config> load_config(const std::filesystem::path& path);

// Replaces the file atomically through a temporary file of its own beside
// it ("<name>.toml.tmp." and a unique suffix). The file holds tokens: it is
// created 0600 and missing directories 0700. A symbolic link is written
// through: its final target is replaced and the link stays.
Status save_config(const Config& config, const std::filesystem::path& path);

// The exact text save_config writes.
Result<std::string> render_config(const Config& config);

// The name save_config's temporary files begin with.
std::filesystem::path temp_config_path(const std::filesystem::path& path);

// Puts the context under the name (replacing one of that name whole) and
// makes it current.
void insert_context(Config& config, const std::string& name, Ctx ctx);

// The host of the server URL (lower case, IDNA in ASCII, IPv6 in brackets),
// or the whole text when it has none.
std::string default_context_name(std::string_view server);

// The environment's overrides (QUILLCTL_SERVER, QUILLCTL_TOKEN,
// QUILLCTL_CA_CERT), already dropped when set but empty.
struct ContextOverrides {
  std::optional<std::string> server;
  std::optional<std::string> token;
  std::optional<std::filesystem::path> ca_cert;
};

struct ServerAndToken {
  std::optional<std::string> server;
  std::optional<std::string> token;
};

// The effective server and token: each override wins over the selected
// context's field. `name` is the --context value; one that names no context
// fails with "no context {}". A current name that names none selects none.
Result<ServerAndToken> resolve_server_and_token(const Config& config, const std::optional<std::string>& name,
                                                const ContextOverrides& overrides);
// The effective CA file. Never fails: an unknown context yields none.
std::optional<std::filesystem::path> resolve_ca_cert(const Config& config, const std::optional<std::string>& name,
                                                     const ContextOverrides& overrides);

// One row per context, in name order: "*" or "", name, server.
std::vector<std::vector<std::string>> context_list_rows(const Config& config);
// One object per context, in name order: name, server, current.
std::vector<Json> context_list_json(const Config& config);

}  // namespace qm
