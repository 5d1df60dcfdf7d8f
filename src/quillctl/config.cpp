#include "quillctl/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "qm-core/file.h"
#include "qm-core/json.h"
#include "qm-core/json_reader.h"
#include "qm-core/read_limits.h"
#include "qm-core/text.h"
#include "qm-core/url.h"
#include "qm-spec/toml.h"
#include "qm-spec/toml_text.h"

namespace qm {

namespace fs = std::filesystem;

fs::path config_path(const EnvLookup& env) {
  if (auto explicit_path = env("QUILLCTL_CONFIG")) return fs::path(*explicit_path);
  if (auto xdg = env("XDG_CONFIG_HOME")) return fs::path(*xdg) / "quillctl" / "config.toml";
  fs::path home = env("HOME").value_or("");
  return home / ".config" / "quillctl" / "config.toml";
}

fs::path cache_dir(const EnvLookup& env) {
  if (auto xdg = env("XDG_CACHE_HOME")) return fs::path(*xdg) / "quillctl";
  auto home = env("HOME");
  fs::path base = home ? fs::path(*home) / ".cache" : fs::path();
  return base / "quillctl";
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// A string is not quoted back: the misplaced text may well be a token.
Error invalid_type(const Json& value, std::string_view expected) {
  const std::string found = value.is_string() ? "string" : unexpected_value(value);
  return Error::msg(fmt::format("invalid type: {}, expected {}", found, expected));
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<std::optional<fs::path>> read_path(const Json& value) {
  QM_TRY_ASSIGN(std::string text, read_string(value));
  return std::optional<fs::path>(std::move(text));
}

// The fields of a context in the order of its array form; the required ones
// lead.
constexpr JsonField<Ctx, const Json> kCtxFields[] = {
    {"server", true, read_member<&Ctx::server, read_string>},
    {"token", true, read_member<&Ctx::token, read_string>},
    {"ca_cert", false, read_member<&Ctx::ca_cert, read_path>},
};
constexpr size_t kCtxRequired = static_cast<size_t>(
    std::count_if(std::begin(kCtxFields), std::end(kCtxFields), [](const auto& field) { return field.required; }));

Result<Ctx> read_ctx_table(const Json& table) {
  // Type errors of present fields come before missing fields.
  Ctx ctx;
  for (const auto& field : kCtxFields) {
    if (const Json* value = json_member(table, field.key)) {
      QM_TRY(field.read(*value, ctx));
    }
  }
  for (const auto& field : kCtxFields) {
    if (field.required && json_member(table, field.key) == nullptr) {
      return Error::msg(fmt::format("missing field `{}`", field.key));
    }
  }
  return ctx;
}

// Type errors of the elements there are come before a wrong length.
Result<Ctx> read_ctx_array(const Json& array) {
  Ctx ctx;
  for (size_t i = 0; i < array.size() && i < std::size(kCtxFields); ++i) QM_TRY(kCtxFields[i].read(array[i], ctx));
  if (array.size() < kCtxRequired || array.size() > std::size(kCtxFields)) {
    return Error::msg(
        fmt::format("invalid length {}, expected struct Ctx with {} elements", array.size(), std::size(kCtxFields)));
  }
  return ctx;
}

Result<Ctx> read_ctx(const Json& value) {
  if (value.is_object()) return read_ctx_table(value);
  if (value.is_array()) return read_ctx_array(value);
  return invalid_type(value, "struct Ctx");
}

// Unknown keys are ignored.
Result<Config> read_config(const Json& root) {
  Config config;
  if (const Json* value = json_member(root, "current")) {
    QM_TRY_ASSIGN(config.current, read_string(*value));
  }
  if (const Json* contexts = json_member(root, "contexts")) {
    if (!contexts->is_object()) return invalid_type(*contexts, "a map");
    for (const auto& [name, value] : contexts->items()) {
      QM_TRY_ASSIGN(Ctx ctx, read_ctx(value));
      config.contexts.emplace(name, std::move(ctx));
    }
  }
  return config;
}

}  // namespace

Result<Config> load_config(const fs::path& path) {
  const std::string context = fmt::format("reading {}", path.string());
  auto text = read_file_if_exists(path, ReadLimit{kMaxContextsFileBytes, /*regular_only=*/true});
  if (!text.ok()) return std::move(text).error().context(context);
  if (!text->has_value()) return Config{};

  auto document = parse_toml_document(**text);
  if (!document.ok()) {
    const auto* fault = document.error().find<TomlError>();
    if (fault == nullptr || !fault->line()) return std::move(document).error().context(context);
    return Error::msg(fmt::format("TOML parse error at line {}: {}", *fault->line(), fault->message()))
        .context(context);
  }
  return read_config(*document).context(context);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// C0 controls, DEL and C1 controls (U+0080 to U+009F, lead byte 0xC2).
bool has_control(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Single quotes need no escapes, so they keep backslashes and double quotes
// readable (a Windows path stays as typed).
bool wants_literal(std::string_view text) {
  return text.find_first_of("\\\"") != std::string_view::npos && text.find('\'') == std::string_view::npos &&
         !has_control(text);
}

std::string literal_text(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string value_text(std::string_view text) {
  return wants_literal(text) ? literal_text(text) : quote_basic_string(text);
}

std::string key_text(std::string_view key) { return wants_literal(key) ? literal_text(key) : toml_key_text(key); }

std::string assignment(std::string_view key, std::string_view value) {
  return fmt::format("{} = {}\n", key, value_text(value));
}

}  // namespace

Result<std::string> render_config(const Config& config) {
  std::vector<std::string> blocks;
  if (config.current) blocks.push_back(assignment("current", *config.current));
  for (const auto& [name, ctx] : config.contexts) {
    std::string block = fmt::format("[contexts.{}]\n", key_text(name));
    block += assignment("server", ctx.server);
    block += assignment("token", ctx.token);
    if (ctx.ca_cert) {
      const std::string& path = ctx.ca_cert->native();
      if (!is_valid_utf8(path)) return Error::msg("path contains invalid UTF-8 characters");
      block += assignment("ca_cert", path);
    }
    blocks.push_back(std::move(block));
  }
  std::string text;
  for (const auto& block : blocks) {
    if (!text.empty()) text += '\n';
    text += block;
  }
  return text;
}

fs::path temp_config_path(const fs::path& path) {
  fs::path temp = path;
  temp.replace_extension("toml.tmp");
  return temp;
}

namespace {

// Creates every missing directory of the path, each 0700: they will hold a
// file of tokens.
Status create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  fs::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return Error::io(errno);
  }
  return {};
}

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::io(errno);
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Creates a temporary file of its own beside the target: the fixed name
// with a unique suffix, created exclusively (a planted file or link under
// that name is never followed), 0600 from the start. Saves running at the
// same moment never share one, so the last rename wins and none fails.
Result<std::pair<int, fs::path>> create_private_temp(const fs::path& target) {
  std::string pattern = temp_config_path(target).string() + ".XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Error::io(errno);
  return std::pair<int, fs::path>(fd, fs::path(pattern));
}

// Writes the text and makes it durable; the descriptor is closed.
Status write_private_file(int fd, std::string_view text) {
  Status status = write_all(fd, text);
  // umask may only take bits away, but make the mode exact anyway.
  if (status.ok() && ::fchmod(fd, 0600) != 0) status = Error::io(errno);
  if (status.ok() && ::fsync(fd) != 0) status = Error::io(errno);
  if (::close(fd) != 0 && status.ok()) status = Error::io(errno);
  return status;
}

// The file a contexts-file path stands for: a symbolic link (a dotfile
// manager's, say) is followed to its final target, which is then replaced
// while the link stays. Anything else is the path itself.
Result<fs::path> write_target(const fs::path& path) {
  fs::path target = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    if (hops == 40) return Error::io(ELOOP);
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return Error::io(errno);
    link.resize(static_cast<size_t>(n));
    fs::path next(link);
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
}

void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Status save_config(const Config& config, const fs::path& path) {
  QM_TRY_ASSIGN(std::string text, render_config(config));
  // A path that names no file ("", "dir/", "..") cannot be replaced; fail as
  // writing it would, before tokens land in a stray temporary file.
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return Error::io(path.empty() ? ENOENT : EISDIR);
  QM_TRY_ASSIGN(const fs::path target, write_target(path));
  const fs::path dir = target.parent_path();
  QM_TRY(create_private_dirs(dir));
  QM_TRY_ASSIGN(auto temp, create_private_temp(target));
  Status written = write_private_file(temp.first, text);
  if (written.ok() && ::rename(temp.second.c_str(), target.c_str()) != 0) written = Error::io(errno);
  if (!written.ok()) {
    // Only this save's own temporary file: another may be mid-write.
    (void)::unlink(temp.second.c_str());
    return written;
  }
  sync_dir(dir);
  return {};
}

// ---------------------------------------------------------------------------
// Contexts

void insert_context(Config& config, const std::string& name, Ctx ctx) {
  config.contexts.insert_or_assign(name, std::move(ctx));
  config.current = name;
}

std::string default_context_name(std::string_view server) {
  auto url = parse_url(server);
  if (!url.ok() || !url->host || url->host->empty()) return std::string(server);
  return *url->host;
}

namespace {

// The selected context: `name` when given (it must exist), else `current`
// when it names one.
Result<const Ctx*> select_context(const Config& config, const std::optional<std::string>& name) {
  if (name) {
    auto it = config.contexts.find(*name);
    if (it == config.contexts.end()) return Error::msg(fmt::format("no context {}", *name));
    return &it->second;
  }
  if (config.current) {
    auto it = config.contexts.find(*config.current);
    if (it != config.contexts.end()) return &it->second;
  }
  return static_cast<const Ctx*>(nullptr);
}

}  // namespace

Result<ServerAndToken> resolve_server_and_token(const Config& config, const std::optional<std::string>& name,
                                                const ContextOverrides& overrides) {
  QM_TRY_ASSIGN(const Ctx* ctx, select_context(config, name));
  ServerAndToken out;
  out.server = overrides.server ? overrides.server : ctx ? std::optional(ctx->server) : std::nullopt;
  out.token = overrides.token ? overrides.token : ctx ? std::optional(ctx->token) : std::nullopt;
  return out;
}

std::optional<fs::path> resolve_ca_cert(const Config& config, const std::optional<std::string>& name,
                                        const ContextOverrides& overrides) {
  if (overrides.ca_cert) return overrides.ca_cert;
  auto ctx = select_context(config, name);
  if (!ctx.ok() || *ctx == nullptr) return std::nullopt;
  return (*ctx)->ca_cert;
}

std::vector<std::vector<std::string>> context_list_rows(const Config& config) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& [name, ctx] : config.contexts) {
    rows.push_back({config.current == name ? "*" : "", name, ctx.server});
  }
  return rows;
}

std::vector<Json> context_list_json(const Config& config) {
  std::vector<Json> items;
  for (const auto& [name, ctx] : config.contexts) {
    items.push_back(Json{{"name", name}, {"server", ctx.server}, {"current", config.current == name}});
  }
  return items;
}

}  // namespace qm
