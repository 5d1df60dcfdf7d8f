#include "quillctl/login.h"

#include <cerrno>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "qm-commands/api.h"
#include "qm-commands/output.h"
#include "qm-commands/terminal_input.h"
#include "qm-commands/token_prefixes.h"
#include "qm-core/file.h"
#include "qm-core/read_limits.h"
#include "qm-core/text.h"
#include "quillctl/config.h"

namespace qm {
namespace {

Error not_utf8() { return Error::of(IoError(EINVAL, "stream did not contain valid UTF-8")); }

// The first line of piped input: up to the first "\n", without one "\r"
// directly before it.
std::string_view first_line(std::string_view text) {
  auto nl = text.find('\n');
  if (nl == std::string_view::npos) return text;
  std::string_view line = text.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

Result<std::string> read_terminal_line(CommandContext& ctx, std::string_view prompt) {
  QM_TRY_ASSIGN(std::string line, read_hidden_terminal_line(ctx, prompt));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.size() >= kTerminalLineLimit) {
    return Error::msg(
        fmt::format("the token is too long to be typed at a terminal, which cuts a line at {} bytes; pipe it in "
                    "instead, for example: quillctl login --server URL < token-file",
                    kTerminalLineLimit));
  }
  if (!is_valid_utf8(line)) return not_utf8();
  return std::string(trim_white_space(line));
}

Result<std::string> read_piped_line(CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string text, ctx.input->read_at_most(kMaxTokenInputBytes));
  if (text.size() > kMaxTokenInputBytes) {
    return Error::msg(
        fmt::format("standard input is larger than the limit of {} for a token", byte_size_text(kMaxTokenInputBytes)));
  }
  if (!is_valid_utf8(text)) return not_utf8();
  return std::string(trim_white_space(first_line(text)));
}

// Whether the authority of an http(s) URL holds user information ("@"
// before the path, query or fragment).
bool has_user_info(std::string_view url) {
  const size_t start = url.find("://");
  if (start == std::string_view::npos) return false;
  std::string_view authority = url.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  if (path.empty()) return Error::msg("cannot make an empty path absolute");
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return Error::io(ec.value());
  return absolute;
}

// The CA file kept with the context. A relative path is stored absolute, so
// the context works from any directory.
Result<std::optional<std::filesystem::path>> login_ca_path(const LoginArgs& args) {
  if (!args.ca_cert) return std::optional<std::filesystem::path>();
  QM_TRY_ASSIGN(std::filesystem::path absolute, absolute_path(*args.ca_cert));
  return std::optional<std::filesystem::path>(std::move(absolute));
}

Error token_check_error(const std::string& server, const Error& error) {
  const std::string cause = error.display_alternate();
  if (cause.find("certificate") != std::string::npos || cause.find("UnknownIssuer") != std::string::npos) {
    return Error::msg(
        fmt::format("cannot reach {} over TLS: {}\nIf the server uses a private CA, pass it with --ca-cert FILE (or "
                    "QUILLCTL_CA_CERT).",
                    server, cause));
  }
  return Error::msg(fmt::format("{} did not accept the token: {}", server, cause));
}

// " in tenant {slug}", " on the platform", or nothing.
std::string login_suffix(const Json& me) {
  if (me.is_object()) {
    auto tenant = me.find("tenant");
    if (tenant != me.end() && tenant->is_object()) {
      auto slug = tenant->find("slug");
      if (slug != tenant->end() && slug->is_string()) return " in tenant " + slug->get<std::string>();
    }
    auto platform = me.find("platform");
    if (platform != me.end() && platform->is_boolean() && platform->get<bool>()) return " on the platform";
  }
  return "";
}

std::string login_display_name(const Json& me) {
  if (me.is_object()) {
    auto name = me.find("display_name");
    if (name != me.end() && name->is_string()) return name->get<std::string>();
  }
  return "?";
}

}  // namespace

Result<std::string> prompt_line(CommandContext& ctx, std::string_view prompt) {
  if (ctx.interactive) return read_terminal_line(ctx, prompt);
  return read_piped_line(ctx);
}

Status run_login(const LoginArgs& args, CommandContext& ctx) {
  std::string server = args.server;
  while (!server.empty() && server.back() == '/') server.pop_back();
  if (!server.starts_with("https://") && !server.starts_with("http://")) {
    return usage_error("--server must be an http(s) URL");
  }
  // A password in the URL would be stored in the contexts file and shown
  // by every message that names the server, so the URL is not quoted here.
  if (has_user_info(server)) return usage_error("--server must not carry a user name or password (user:password@)");

  QM_TRY_ASSIGN(std::string token, prompt_line(ctx, fmt::format("API token ({}\u2026): ", kApiTokenPrefix)));
  if (!token.starts_with(kApiTokenPrefix)) {
    return usage_error(fmt::format("an API token starts with {}", kApiTokenPrefix));
  }

  QM_TRY_ASSIGN(std::optional<std::filesystem::path> ca_cert, login_ca_path(args));
  QM_TRY_ASSIGN(ctx.transport, ctx.connect(server, token, ca_cert));
  auto me = api_get(ctx, "/api/v1/me");
  if (!me.ok()) return token_check_error(server, me.error());

  const std::string name = args.name ? *args.name : default_context_name(server);
  QM_TRY_ASSIGN(Config config, load_config(ctx.config_path));
  insert_context(config, name, Ctx{server, std::move(token), ca_cert});
  QM_TRY(save_config(config, ctx.config_path));

  // The display name and slug are the service's words: never terminal controls.
  return ctx.out->write_all(terminal_safe_text(
      fmt::format("logged in to {} as {}{}; context {}\n", server, login_display_name(*me), login_suffix(*me), name)));
}

}  // namespace qm
