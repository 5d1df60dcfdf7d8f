#include "qm-commands/cmds/secret.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "qm-commands/api.h"
#include "qm-commands/api_error.h"
#include "qm-commands/cmds/admin.h"
#include "qm-commands/list_output.h"
#include "qm-commands/output.h"
#include "qm-commands/terminal_input.h"
#include "qm-core/file.h"
#include "qm-core/text.h"

namespace qm {
namespace {

// The service's secrets; a secret is the collection and its encoded name.
constexpr std::string_view kSecretsPath = "/api/v1/secrets";
// Far above any credential, far below what a stray file would be.
constexpr size_t kMaxSecretBytes = 1 << 20;

std::string secret_path(std::string_view name) { return fmt::format("{}/{}", kSecretsPath, encode_component(name)); }

// Metadata only: whatever `value` members an answer carries (the secret's
// or a version's) are dropped before anything is shown.
Json without_values(Json answer) {
  if (answer.is_object()) {
    answer.erase("value");
    for (auto& [key, member] : answer.items()) member = without_values(std::move(member));
  } else if (answer.is_array()) {
    for (auto& element : answer) element = without_values(std::move(element));
  }
  return answer;
}

// A failed answer is shown too (its body on standard output in JSON mode),
// so it loses its values the same way.
template <class T>
Result<T> without_values(Result<T> outcome) {
  if (outcome.ok()) return outcome;
  return std::move(outcome).error().template rework<ApiErrorKind>([](const ApiErrorKind& failed) {
    ApiError shown = failed.api_error();
    shown.body = without_values(std::move(shown.body));
    return ApiErrorKind(std::move(shown));
  });
}

// A list of secrets or deliveries, page by page, every item and the answer
// without their values; a page refused shows its body without them too.
Status print_secret_list(CommandContext& ctx, std::string_view path, std::span<const ColumnSpec> columns) {
  const ListShape metadata_only = {
      .item =
          [](Json& item) {
            item = without_values(std::move(item));
            return true;
          },
      .answer = [](Json& answer) { answer = without_values(std::move(answer)); },
  };
  return without_values(print_paged_list(ctx, path, columns, metadata_only));
}

// The value of `secret set`. No message here carries any part of it.
Result<std::string> read_secret_value(const secret_cmd::Set& args, CommandContext& ctx) {
  std::string value;
  if (args.from_file) {
    const std::filesystem::path path = ctx.start_dir / *args.from_file;
    auto bytes = read_file(path, ReadLimit{kMaxSecretBytes});
    if (!bytes.ok()) return std::move(bytes).error().context(fmt::format("reading {}", args.from_file->string()));
    value = std::move(bytes).value();
  } else {
    QM_TRY_ASSIGN(std::string line,
                  read_hidden_line(ctx, fmt::format("value of secret {}: ", args.name), kMaxSecretBytes));
    value = std::string(strip_line_end(line));
    // What the terminal cut off would be lost without a word.
    if (ctx.interactive && value.size() >= kTerminalLineLimit) {
      return Error::msg(fmt::format(
          "the value for secret {} is too long to be typed at a terminal, which cuts a line at {} bytes; give it with "
          "--from-file FILE instead",
          args.name, kTerminalLineLimit));
    }
  }
  // An empty value would replace the secret with nothing; a value that is
  // no UTF-8 text cannot travel in the JSON body without being altered.
  if (value.empty()) return Error::msg(fmt::format("no value for secret {}: the input is empty", args.name));
  if (!is_valid_utf8(value)) return Error::msg(fmt::format("the value for secret {} is not UTF-8 text", args.name));
  return value;
}

constexpr ColumnSpec kSecretColumns[] = {{"NAME", "name"},
                                         {"OWNER", "owner"},
                                         {"VERSION", "current_version"},
                                         {"REFERENCES", "references"},
                                         {"UPDATED", "updated_at"}};
constexpr ColumnSpec kDeliveryColumns[] = {
    {"AGENT", "agent"}, {"HOST", "host"}, {"VERSION", "version"}, {"STATE", "state"}, {"DELIVERED", "delivered_at"}};

}  // namespace

std::string_view strip_line_end(std::string_view text) {
  if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
  if (text.ends_with('\n')) return text.substr(0, text.size() - 1);
  return text;
}

Status run_secret_list(const secret_cmd::List& args, CommandContext& ctx) {
  return print_secret_list(
      ctx,
      path_with_query(kSecretsPath, {{"owner", args.owner},
                                     {"unset", args.unset ? std::optional<std::string>("true") : std::nullopt}}),
      kSecretColumns);
}

Status run_secret_show(const secret_cmd::Ref& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Json answer, without_values(api_get(ctx, secret_path(args.name))));
  const Json shown = without_values(answer);
  if (ctx.json) return print_json(ctx, shown);
  return print_text(ctx, detail_text(shown));
}

Status run_secret_set(const secret_cmd::Set& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string value, read_secret_value(args, ctx));
  Json body = {{"value", std::move(value)}};
  if (args.message) body["message"] = *args.message;
  QM_TRY_ASSIGN(const Json answer, without_values(api_post(ctx, secret_path(args.name) + "/versions", body)));
  const Json* version = json_member(answer, "version");
  const std::string message = version ? fmt::format("set secret {} version {}", args.name, value_text(*version))
                                      : fmt::format("set secret {}", args.name);
  return print_ok(ctx, without_values(answer), message);
}

Status run_secret_disable(const secret_cmd::Disable& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Json answer,
                without_values(api_post(
                    ctx, fmt::format("{}/versions/{}/disable", secret_path(args.name), args.version), Json::object())));
  return print_ok(ctx, without_values(answer), fmt::format("disabled secret {} version {}", args.name, args.version));
}

Status run_secret_deliveries(const secret_cmd::Ref& args, CommandContext& ctx) {
  return print_secret_list(ctx, secret_path(args.name) + "/deliveries", kDeliveryColumns);
}

}  // namespace qm
