#include "qm-commands/cmds/catalog_fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "qm-commands/api.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/output.h"
#include "qm-core/ascii.h"
#include "qm-core/file.h"
#include "qm-core/temp_name.h"
#include "qm-core/text.h"
#include "qm-core/version.h"
#include "qm-wasm/local_wasm_error.h"
#include "qm-wasm/sha256.h"

namespace qm {
namespace {

std::string digest_hex(std::string_view bytes) { return wasm::key_hex(wasm::sha256(bytes)); }

bool is_digest_text(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_ascii_lower_hex_digit);
}

struct CachedModule {
  std::string digest;
  std::filesystem::path path;
};

// The record's digest and its module file, when both are there. A record
// that does not hold exactly one digest is no record: its text never becomes
// part of a path.
std::optional<CachedModule> find_cached_module(const std::filesystem::path& dir, const std::string& record) {
  auto text = read_file(dir / record);
  if (!text.ok() || !is_valid_utf8(*text)) return std::nullopt;
  std::string digest(trim_white_space(*text));
  if (!is_digest_text(digest)) return std::nullopt;
  std::filesystem::path module = dir / (digest + ".wasm");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(module, ec)) return std::nullopt;
  return CachedModule{digest, module};
}

// Writes the file whole under a temporary name beside it, then renames it
// into place: a reader never sees half a module.
Status write_replacing(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path temporary = path.parent_path() / temporary_file_name();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error::io(errno);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return Error::io(error);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return Error::io(error);
  }
  return {};
}

// The cached bytes, when they still match their digest.
Result<std::optional<std::string>> read_verified(const CachedModule& cached) {
  QM_TRY_ASSIGN(std::string bytes, read_file(cached.path));
  if (digest_hex(bytes) != cached.digest) return std::optional<std::string>();
  return std::optional<std::string>(std::move(bytes));
}

Error damaged_cache_error(const CachedModule& cached) {
  return Error::msg(fmt::format("cached module {} does not match its digest; connect to the service to fetch it again",
                                cached.path.string()));
}

}  // namespace

std::string digest_record_name(std::string_view kind, std::string_view version, std::string_view name) {
  std::string v(version);
  std::replace(v.begin(), v.end(), '/', '_');
  std::replace(v.begin(), v.end(), '\\', '_');
  return fmt::format("{}-{}-{}.sha256", kind, v, name);
}

Status ensure_dir(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Error::io(ec.value());
  return {};
}

Error err_http_status(uint16_t status) { return Error::msg(fmt::format("HTTP {}", status)); }

Error err_no_agents_for_version(std::string_view kind) {
  return usage_error(fmt::format("no {} agents to take the version from; give --version", kind));
}

std::vector<std::string> collect_agent_kind_versions(const Json& items, std::string_view kind) {
  std::vector<std::string> out;
  if (!items.is_array()) return out;
  for (const Json& item : items) {
    const Json* k = json_member(item, "agent_kind");
    const Json* v = json_member(item, "version");
    if (k && k->is_string() && k->get<std::string>() == kind && v && v->is_string())
      out.push_back(v->get<std::string>());
  }
  return out;
}

Result<std::string> fetch_wasm_module(CommandContext& ctx, std::string_view kind, std::string_view version,
                                      std::string_view name) {
  std::filesystem::path dir = ctx.cache_dir / "wasm";
  QM_TRY(ensure_dir(dir));
  std::string record = digest_record_name(kind, version, name);
  std::optional<CachedModule> cached = find_cached_module(dir, record);

  std::string path =
      fmt::format("/api/v1/catalog/{}/{}/wasm/{}", kind, encode_component(version), encode_component(name));
  ApiRequest request = request_new(ApiMethod::Get, path);
  request.answer = AnswerKind::Module;
  if (cached) request = request_header(std::move(request), "if-none-match", "\"" + cached->digest + "\"");
  auto sent = send_with_retries(ctx, std::move(request));

  if (!sent.ok()) {
    if (!cached) return std::move(sent).error();
    print_err_line(ctx, fmt::format("offline ({}); using the cached module", sent.error().display()));
    // Offline the cache is all there is: it must still be what was fetched.
    QM_TRY_ASSIGN(std::optional<std::string> bytes, read_verified(*cached));
    if (!bytes) return damaged_cache_error(*cached);
    return std::move(*bytes);
  }

  ApiResponse response = std::move(sent).value();
  if (response.status == 304 && cached) {
    QM_TRY_ASSIGN(std::optional<std::string> bytes, read_verified(*cached));
    if (bytes) return std::move(*bytes);
  }
  if (!response_is_success(response)) {
    // Not current, not found or failing: once more without the condition.
    // A second answer that succeeds is simply the answer.
    ApiRequest again = request_new(ApiMethod::Get, path);
    again.answer = AnswerKind::Module;
    QM_TRY_ASSIGN(response, send_checked(ctx, std::move(again)));
  }
  std::string digest = digest_hex(response.body);
  QM_TRY(write_replacing(dir / (digest + ".wasm"), response.body));
  QM_TRY(write_replacing(dir / record, digest + "\n"));
  return std::move(response.body);
}

Result<std::string> find_common_agent_version(CommandContext& ctx, std::string_view kind) {
  QM_TRY_ASSIGN(Json summary, api_get(ctx, fmt::format("/api/v1/agents/summary?kind={}&group_by=version", kind)));
  const Json* groups = json_member(summary, "groups");
  std::optional<std::pair<std::string, int64_t>> choice;
  if (groups && groups->is_array()) {
    for (const Json& group : *groups) {
      const Json* key = json_member(group, "key");
      const Json* version = key ? json_member(*key, "version") : nullptr;
      if (!version || !version->is_string() || version->get<std::string>().empty()) continue;
      const Json* count = json_member(group, "count");
      int64_t n = 0;
      if (count && count->is_number_integer() &&
          (count->is_number_unsigned() ? count->get<uint64_t>() <= INT64_MAX : true))
        n = count->get<int64_t>();
      std::string v = version->get<std::string>();
      if (!choice || n > choice->second || (n == choice->second && v >= choice->first)) choice = {v, n};
    }
  }
  if (!choice) return err_no_agents_for_version(kind);
  return choice->first;
}

Result<std::string> find_latest_catalog_bundle(CommandContext& ctx, AgentKind kind) {
  QM_TRY_ASSIGN(Json answer, api_get(ctx, "/api/v1/catalog/bundles"));
  std::string kind_text(agent_kind_value_names()[static_cast<size_t>(kind)]);
  const Json* items = json_member(answer, "items");
  std::vector<std::string> versions =
      items ? collect_agent_kind_versions(*items, kind_text) : std::vector<std::string>();
  if (versions.empty()) return Error::msg("no catalog bundle for " + kind_text);
  // The version goes into the catalog's paths: an empty one would address
  // the kind's whole catalog.
  std::string latest = *max_version(versions);
  if (latest.empty()) return Error::msg(fmt::format("the {} catalog bundle has no version", kind_text));
  return latest;
}

}  // namespace qm
