#include "qm-commands/cmds/enroll.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "qm-commands/api.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/output.h"
#include "qm-core/file.h"
#include "qm-core/json_reader.h"
#include "qm-core/text.h"
#include "qm-core/url.h"
#include "qm-workcopy/files.h"

namespace qm {
namespace fs = std::filesystem;

namespace {

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#elif defined(__arm__)
constexpr std::string_view kArch = "arm";
#elif defined(__i386__)
constexpr std::string_view kArch = "x86";
#elif defined(__riscv)
constexpr std::string_view kArch = "riscv64";
#else
constexpr std::string_view kArch = "unknown";
#endif
constexpr std::string_view kOs = "linux";
constexpr std::string_view kClientVersion = "1.0.0-rc.2";

constexpr std::string_view kVectorBootstrap = "/etc/vector/quillmarsh.toml";
constexpr std::string_view kVectorCert = "/etc/vector/quillmarsh/cert.pem";
constexpr std::string_view kVectorKey = "/etc/vector/quillmarsh/key.pem";
constexpr std::string_view kVectorDefaults = "/etc/default/vector";
constexpr std::string_view kVectorDropIn = "/etc/systemd/system/vector.service.d/quillmarsh.conf";
constexpr std::string_view kVectorDropInText =
    "# Written by Quillmarsh enrollment (docs/agents/vector.md \xc2\xa7"
    "2).\n"
    "[Unit]\n"
    "StartLimitIntervalSec=0\n"
    "\n"
    "[Service]\n"
    "ExecStartPre=\n"
    "ExecReload=\n"
    "ExecReload=/bin/kill -HUP $MAINPID\n"
    "RestartSec=10s\n"
    "StartLimitInterval=0\n";

// "telegraf", "vector", "helper": the listener's path segment.
std::string_view enroll_agent_name(EnrollAgent agent) { return enroll_agent_names().at(static_cast<size_t>(agent)); }

std::string machine_host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return lossy_utf8(name);
}

// A path argument as the user meant it: relative to the start directory.
fs::path resolve(const CommandContext& ctx, const fs::path& path) { return ctx.start_dir / path; }

// The absolute, lexically normal form of a path argument, as sent to the
// listener for the agent to find the file again.
std::string absolute_path_text(const CommandContext& ctx, const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(resolve(ctx, path), ec);
  if (ec) absolute = resolve(ctx, path);
  return lossy_utf8(absolute.lexically_normal().string());
}

std::string text_member(const Json& answer, std::string_view key) {
  const Json* value = json_member(answer, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string pending_suffix(const Json& answer) {
  const Json* pending = json_member(answer, "pending_approval");
  return pending && pending->is_boolean() && pending->get<bool>() ? " (pending approval)" : "";
}

// --- Files. ---

enum class Secrecy {
  None,    // the process's default mode; an existing file keeps its own
  Secret,  // 0600
  Vector,  // 0640 with group vector when it exists (Vector reads it), else 0600
};

std::optional<gid_t> vector_group() {
  struct group entry;
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getgrnam_r("vector", &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return found->gr_gid;
}

// A file error with the operating system's message alone, as the other
// enrollment failures are reported; refusals keep their own message.
Error os_message_only(Error error) {
  if (const auto* io = error.find<IoError>()) return Error::of(*io);
  return error;
}

Error refusal(const fs::path& path, std::string_view why) {
  return Error::msg(fmt::format("refusing to write {}: {}", path.string(), why));
}

// Refuses what writing `relative` below `directory` would replace or pass
// through other than directories and one regular file: a link anywhere
// below `directory`, a device node, FIFO, socket or directory in the file's
// place, a file where a directory is needed. Checked for every output before
// the credential is asked for (a refusal afterwards would throw the issued
// credential away), and again just before each write.
Status check_output_path(const fs::path& directory, const fs::path& relative) {
  const fs::path target = directory / relative;
  // The directory is taken as given, links included; what of it exists
  // must be directories.
  for (fs::path up = directory; !up.empty(); up = up.parent_path()) {
    struct stat st;
    if (::stat(up.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return refusal(target, fmt::format("{} is not a directory", up.string()));
      break;
    }
    if (errno == ENOTDIR) continue;
    if (errno != ENOENT) return Error::io(errno).context(fmt::format("writing {}", target.string()));
    if (up == up.parent_path()) break;
  }
  fs::path path = directory;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    path /= *part;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {};
      return Error::io(errno).context(fmt::format("writing {}", target.string()));
    }
    if (S_ISLNK(st.st_mode)) return symbolic_link_error(path);
    const bool last = std::next(part) == relative.end();
    if (!last && !S_ISDIR(st.st_mode)) return refusal(target, fmt::format("{} is not a directory", path.string()));
    if (last && S_ISDIR(st.st_mode)) return refusal(target, "it is a directory");
    if (last && !S_ISREG(st.st_mode)) return refusal(target, "it is not a regular file");
  }
  return {};
}

// Writes `content` to `relative` below `directory` (parents created),
// replacing the file whole and never through a symbolic link below
// `directory`. A secret file is made 0600 or 0640 at most: an existing
// file with fewer permission bits keeps them.
Status write_enrollment_file(const fs::path& directory, const fs::path& relative, std::string_view content,
                             Secrecy secrecy) {
  std::optional<mode_t> mode;
  bool to_group = false;
  gid_t group = 0;
  mode_t final_mode = 0600;
  if (secrecy != Secrecy::None) {
    if (secrecy == Secrecy::Vector) {
      if (auto vector = vector_group()) {
        to_group = true;
        group = *vector;
      }
    }
    final_mode = to_group ? 0640 : 0600;
    struct stat st;
    const fs::path target = directory / relative;
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) final_mode &= st.st_mode;
    if ((final_mode & 0040) == 0) to_group = false;
    // Owner-only until the file belongs to Vector's group.
    mode = final_mode & 0700;
  }
  // Nothing but a regular file is ever replaced: renamed over, a device
  // node or FIFO would become a file holding the credential.
  QM_TRY(check_output_path(directory, relative));
  Status written = write_file_under(directory, relative.generic_string(), content, mode);
  if (!written.ok()) return os_message_only(std::move(written).error());
  if (to_group) {
    const fs::path target = directory / relative;
    int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Error::io(errno);
    int failed = ::fchown(fd, static_cast<uid_t>(-1), group) != 0 || ::fchmod(fd, final_mode) != 0 ? errno : 0;
    ::close(fd);
    if (failed) return Error::io(failed);
  }
  return {};
}

// A user-named file (`--out`) is written in the directory that holds it.
struct OutPlace {
  fs::path directory;
  fs::path name;
};

Result<OutPlace> out_place(const fs::path& path) {
  fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return refusal(path, "it is a directory");
  return OutPlace{path.parent_path().empty() ? fs::path(".") : path.parent_path(), std::move(name)};
}

Status write_out_file(const fs::path& path, std::string_view content, Secrecy secrecy) {
  QM_TRY_ASSIGN(OutPlace place, out_place(path));
  return write_enrollment_file(place.directory, place.name, content, secrecy);
}

// The path of a fixed system file below the install root.
fs::path under_root(const fs::path& root, std::string_view system_path) {
  while (!system_path.empty() && system_path.front() == '/') system_path.remove_prefix(1);
  return root / system_path;
}

Status print_response_or_line(CommandContext& ctx, const Json& answer, std::string_view text) {
  if (ctx.json) return print_json(ctx, enroll_answer_for_output(answer));
  return print_line(ctx, text);
}

// --- The reuse check. ---

// The credential an earlier enrollment wrote, or nothing.
std::optional<std::string> stored_token(EnrollAgent agent, std::string_view text) {
  constexpr std::string_view kTelegrafKey = "TELEGRAF_CONTROLLER_TOKEN=";
  constexpr std::string_view kVectorHeader = "Authorization = \"Bearer ";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::string_view token;
    if (agent == EnrollAgent::Telegraf) {
      if (!line.starts_with(kTelegrafKey)) continue;
      token = trim_white_space(line.substr(kTelegrafKey.size()));
    } else {
      std::string_view trimmed = trim_white_space(line);
      if (!trimmed.starts_with(kVectorHeader)) continue;
      token = trimmed.substr(kVectorHeader.size());
      while (!token.empty() && token.back() == '"') token.remove_suffix(1);
    }
    if (token.empty()) return std::nullopt;
    return std::string(token);
  }
  return std::nullopt;
}

AgentTarget enroll_target(const EnrollArgs& args, const std::string& agent_url) {
  AgentTarget target;
  target.agent_url = agent_url;
  if (args.cert && args.key) target.identity = ClientIdentity{args.cert->string(), args.key->string()};
  return target;
}

// Whether the listener still takes the credential in `--out`; nothing when
// the command should go on to enroll.
Result<bool> still_enrolled(const EnrollArgs& args, CommandContext& ctx, const std::string& agent_url) {
  auto bytes = read_file(resolve(ctx, *args.out), FileKind::EnrollmentFile);
  if (!bytes.ok() || !is_valid_utf8(*bytes)) return false;
  if (args.agent == EnrollAgent::Helper) return usage_error("--reuse supports telegraf and vector");
  std::optional<std::string> token = stored_token(args.agent, *bytes);
  if (!token) return false;
  ApiRequest probe = request_new(ApiMethod::Get, fmt::format("/agent/v1/{}/config", enroll_agent_name(args.agent)));
  probe = request_header(std::move(probe), "authorization", "Bearer " + *token);
  probe.agent = enroll_target(args, agent_url);
  QM_TRY_ASSIGN(ApiResponse answer, send_with_retries(ctx, std::move(probe)));
  if (response_is_success(answer)) return true;
  // A refused credential is enrolled anew; any other failure is reported,
  // never taken for a success, and leaves the file as it was.
  if (answer.status == 401 || answer.status == 403) return false;
  return api_error(response_body_value(answer));
}

// --- Vector. ---

// Whether the identity file given is the one in place already, which is
// then left as it is.
bool identity_in_place(const CommandContext& ctx, const fs::path& source_arg, const fs::path& root,
                       std::string_view system_path) {
  std::error_code source_ec;
  std::error_code destination_ec;
  fs::path source_canonical = fs::canonical(resolve(ctx, source_arg), source_ec);
  fs::path destination_canonical = fs::canonical(under_root(root, system_path), destination_ec);
  return !source_ec && !destination_ec && source_canonical == destination_canonical;
}

Status copy_identity_file(const CommandContext& ctx, const fs::path& source_arg, const fs::path& root,
                          std::string_view system_path, Secrecy secrecy) {
  if (identity_in_place(ctx, source_arg, root, system_path)) return {};
  const fs::path source = resolve(ctx, source_arg);
  QM_TRY_ASSIGN(std::string text, read_text_file(source, FileKind::IdentityFile));
  return write_enrollment_file(root, under_root("", system_path), text, secrecy);
}

Status enroll_vector(CommandContext& ctx, const EnrollArgs& args, const Json& answer, const std::string& host) {
  const Json* bootstrap = json_member(answer, "bootstrap");
  if (!bootstrap || !bootstrap->is_string()) return Error::msg("the enrollment response has no bootstrap");
  const std::string& text = bootstrap->get_ref<const std::string&>();
  const std::string result =
      fmt::format("enrolled {} as {}{}", host, text_member(answer, "instance_id"), pending_suffix(answer));
  if (args.out) {
    const fs::path out = resolve(ctx, *args.out);
    QM_TRY(write_out_file(out, text, Secrecy::Vector));
    return print_response_or_line(ctx, answer, fmt::format("{}; wrote {}", result, out.string()));
  }

  const fs::path root = ctx.start_dir / args.root;
  std::vector<std::string> written;
  auto write_system_file = [&](std::string_view system_path, std::string_view content, Secrecy secrecy) -> Status {
    QM_TRY(write_enrollment_file(root, under_root("", system_path), content, secrecy));
    written.push_back(under_root(root, system_path).string());
    return {};
  };
  QM_TRY(write_system_file(kVectorBootstrap, text, Secrecy::Vector));
  if (args.cert && args.key) {
    QM_TRY(copy_identity_file(ctx, *args.cert, root, kVectorCert, Secrecy::None));
    written.push_back(under_root(root, kVectorCert).string());
    QM_TRY(copy_identity_file(ctx, *args.key, root, kVectorKey, Secrecy::Vector));
    written.push_back(under_root(root, kVectorKey).string());
  }
  auto old = read_file(under_root(root, kVectorDefaults));
  std::string old_text = old.ok() ? std::move(*old) : std::string();
  std::string defaults = vector_default_lines(old_text) + "VECTOR_CONFIG=" + std::string(kVectorBootstrap) + "\n";
  QM_TRY(write_system_file(kVectorDefaults, defaults, Secrecy::None));
  QM_TRY(write_system_file(kVectorDropIn, kVectorDropInText, Secrecy::None));
  return print_response_or_line(
      ctx, answer,
      fmt::format("{}; wrote {}\nnext: systemctl daemon-reload && systemctl enable --now vector", result,
                  fmt::join(written, ", ")));
}

// Every file the command would write, checked before anything is asked of
// the listener.
Status check_outputs(const EnrollArgs& args, const CommandContext& ctx) {
  if (args.out) {
    QM_TRY_ASSIGN(OutPlace place, out_place(resolve(ctx, *args.out)));
    return check_output_path(place.directory, place.name);
  }
  if (args.agent != EnrollAgent::Vector) return {};
  const fs::path root = ctx.start_dir / args.root;
  std::vector<std::string_view> files = {kVectorBootstrap, kVectorDefaults, kVectorDropIn};
  if (args.cert && args.key) {
    if (!identity_in_place(ctx, *args.cert, root, kVectorCert)) files.push_back(kVectorCert);
    if (!identity_in_place(ctx, *args.key, root, kVectorKey)) files.push_back(kVectorKey);
  }
  for (std::string_view file : files) QM_TRY(check_output_path(root, under_root("", file)));
  return {};
}

Json enroll_body(const EnrollArgs& args, const CommandContext& ctx, const std::string& host) {
  Json body = {{"arch", kArch}, {"hostname", host}, {"os", kOs}};
  switch (args.agent) {
    case EnrollAgent::Telegraf:
      body["tls_cert"] = args.cert ? Json(absolute_path_text(ctx, *args.cert)) : Json(nullptr);
      body["tls_key"] = args.key ? Json(absolute_path_text(ctx, *args.key)) : Json(nullptr);
      break;
    case EnrollAgent::Vector:
      body["ca_file"] = args.ca_file ? Json(*args.ca_file) : Json(nullptr);
      break;
    case EnrollAgent::Helper:
      body["version"] = std::string(kClientVersion);
      break;
  }
  return body;
}

}  // namespace

std::string default_agent_url(std::string_view server) {
  std::string url(server);
  if (auto parsed = parse_url(server); parsed.ok() && parsed->port == 8443) {
    parsed->set_port(8444);
    url = parsed->serialize();
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string format_helper_env(const Json& answer, std::string_view agent_url) {
  return fmt::format("QUILLMARSH_SERVER_URL={}\nQUILLMARSH_HELPER_TOKEN={}\nQUILLMARSH_INSTANCE_ID={}\n", agent_url,
                     text_member(answer, "token"), text_member(answer, "instance_id"));
}

std::string vector_default_lines(std::string_view old_text) {
  std::string out;
  size_t start = 0;
  while (start < old_text.size()) {
    size_t end = old_text.find('\n', start);
    std::string_view line =
        old_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? old_text.size() : end + 1;
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    size_t indent = line.find_first_not_of(" \t");
    std::string_view rest = indent == std::string_view::npos ? std::string_view() : line.substr(indent);
    if (rest.starts_with("VECTOR_CONFIG=")) continue;
    out.append(line);
    out += '\n';
  }
  return out;
}

Json enroll_answer_for_output(const Json& answer) {
  if (!answer.is_object()) return answer;
  Json shown = answer;
  for (const char* key : {"token", "env", "bootstrap"}) shown.erase(key);
  return shown;
}

Status run_agent_enroll(const EnrollArgs& args, CommandContext& ctx) {
  const std::string host = args.hostname ? *args.hostname : machine_host_name();
  std::string agent_url;
  if (args.agent_url) {
    agent_url = *args.agent_url;
  } else if (auto server = ctx.transport ? ctx.transport->base_url() : std::nullopt) {
    agent_url = default_agent_url(*server);
  } else {
    return usage_error("no agent URL: give --agent-url or log in");
  }

  QM_TRY(check_outputs(args, ctx));
  if (args.reuse && args.out) {
    QM_TRY_ASSIGN(bool kept, still_enrolled(args, ctx, agent_url));
    if (kept)
      return print_line(ctx, fmt::format("{} is still enrolled; kept {}", host, resolve(ctx, *args.out).string()));
  }

  ApiRequest request = request_new(ApiMethod::Post, fmt::format("/agent/v1/{}/enroll", enroll_agent_name(args.agent)));
  request = request_json_body(std::move(request), enroll_body(args, ctx, host));
  request = request_header(std::move(request), "authorization", "Bearer " + args.token);
  request = request_header(std::move(request), "accept", "application/json");
  request.agent = enroll_target(args, agent_url);
  QM_TRY_ASSIGN(ApiResponse response, send_checked(ctx, std::move(request)));
  QM_TRY_ASSIGN(Json answer, parse_json(response.body));

  if (args.agent == EnrollAgent::Vector) return enroll_vector(ctx, args, answer, host);
  std::string env;
  if (args.agent == EnrollAgent::Telegraf) {
    const Json* given = json_member(answer, "env");
    env = given && given->is_string() ? given->get<std::string>()
                                      : fmt::format("TELEGRAF_CONTROLLER_TOKEN={}\nQUILLMARSH_INSTANCE_ID={}\n",
                                                    text_member(answer, "token"), text_member(answer, "instance_id"));
  } else {
    env = format_helper_env(answer, agent_url);
  }
  if (!args.out) return print_text(ctx, env);
  const fs::path out = resolve(ctx, *args.out);
  QM_TRY(write_out_file(out, env, Secrecy::Secret));
  if (ctx.json) return print_json(ctx, enroll_answer_for_output(answer));
  return print_line(ctx, fmt::format("enrolled {} as {}{}; wrote {}", host, text_member(answer, "instance_id"),
                                     pending_suffix(answer), out.string()));
}

}  // namespace qm
