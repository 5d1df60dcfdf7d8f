#include "qm-commands/cmds/tokens.h"

#include <fmt/format.h>

#include <array>

#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "qm-commands/cmds/enroll.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/list_output.h"
#include "qm-commands/output.h"
#include "qm-core/types.h"

namespace qm {
namespace {

constexpr std::string_view kTokens = "/api/v1/tokens";
constexpr std::string_view kEnrollmentTokens = "/api/v1/enrollment-tokens";

constexpr std::array<ColumnSpec, 5> kTokenColumns = {{
    {"NAME", "name"},
    {"ID", "id"},
    {"OWNER", "owner"},
    {"ROLES", "roles"},
    {"EXPIRES", "expires_at"},
}};

constexpr std::array<ColumnSpec, 7> kEnrollmentTokenColumns = {{
    {"NAME", "name"},
    {"ID", "id"},
    {"KIND", "agent_kind"},
    {"LABELS", "labels"},
    {"USES", "uses"},
    {"MAX USES", "max_uses"},
    {"EXPIRES", "expires_at"},
}};

std::string text_or(const Json& answer, std::string_view key, std::string_view fallback) {
  const Json* value = json_member(answer, key);
  return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

std::string id_text(const Json& answer) {
  const Json* id = json_member(answer, "id");
  if (!id) return "-";
  return value_text(*id);
}

Status print_list(CommandContext& ctx, std::string_view path, std::span<const ColumnSpec> columns) {
  return print_paged_list(ctx, path, columns);
}

// The created token on standard output, once; the answer must hold it.
Result<std::string> created_token(const Json& answer) {
  const Json* token = json_member(answer, "token");
  if (!token || !token->is_string()) return Error::msg("the service's answer holds no token");
  return token->get<std::string>();
}

Status revoke(CommandContext& ctx, std::string_view collection, std::string_view noun, const std::string& id) {
  QM_TRY_ASSIGN(Json answer,
                api_post(ctx, fmt::format("{}/{}/revoke", collection, encode_component(id)), Json::object()));
  return print_ok(ctx, answer, fmt::format("revoked {} {}", noun, id));
}

}  // namespace

std::string format_enrollment_snippet(std::string_view kind_name, std::string_view agent_url) {
  std::string out =
      "read -rsp 'Enrollment token: ' QUILLMARSH_ENROLLMENT_TOKEN && echo && export "
      "QUILLMARSH_ENROLLMENT_TOKEN\n";
  if (kind_name == "telegraf") {
    out += "# enroll (once per machine):\n";
    out += fmt::format(
        "sudo --preserve-env=QUILLMARSH_ENROLLMENT_TOKEN quillctl agent enroll telegraf --agent-url {} --out "
        "/etc/telegraf/quillmarsh.env\n",
        agent_url);
    out += "# service:\n";
    out += fmt::format(
        "telegraf --config {}/agent/v1/telegraf/config --config-url-watch-interval 1m --config-url-retry-attempts "
        "-1\n",
        agent_url);
  } else if (kind_name == "vector") {
    out += "# enroll (once per machine): bootstrap, /etc/default/vector, systemd drop-in\n";
    out += fmt::format("sudo --preserve-env=QUILLMARSH_ENROLLMENT_TOKEN quillctl agent enroll vector --agent-url {}\n",
                       agent_url);
    out += "# service:\n";
    out += "sudo systemctl daemon-reload && sudo systemctl enable --now vector\n";
  } else if (kind_name == "elastic-agent") {
    out += fmt::format("sudo ./elastic-agent install --url={} --enrollment-token=\"$QUILLMARSH_ENROLLMENT_TOKEN\"\n",
                       agent_url);
  } else {
    out += fmt::format("sudo --preserve-env=QUILLMARSH_ENROLLMENT_TOKEN quillmarsh-agent run --server-url {}\n",
                       agent_url);
  }
  return out;
}

Status run_token_list(CommandContext& ctx) { return print_list(ctx, kTokens, kTokenColumns); }

Status run_token_create(const token_cmd::Create& args, CommandContext& ctx) {
  Json body = {{"name", args.name}};
  if (args.service_account) body["service_account"] = *args.service_account;
  if (!args.roles.empty()) body["roles"] = args.roles;
  if (args.expires) body["expires"] = *args.expires;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, std::string(kTokens), body));
  if (ctx.json) return print_json(ctx, answer);
  QM_TRY_ASSIGN(std::string token, created_token(answer));
  QM_TRY(print_line(ctx, token));
  print_err_line(ctx, fmt::format("token {} ({}): shown once", text_or(answer, "name", args.name), id_text(answer)));
  return {};
}

Status run_token_revoke(const admin_cmd::ById& args, CommandContext& ctx) {
  return revoke(ctx, kTokens, "token", args.id);
}

Status run_enrollment_token_list(CommandContext& ctx) {
  return print_list(ctx, kEnrollmentTokens, kEnrollmentTokenColumns);
}

Status run_enrollment_token_create(const enrollment_token_cmd::Create& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(auto labels, parse_key_value_pairs(args.labels));
  Json body = {{"name", args.name}, {"agent_kind", std::string(fmt_agent_kind(args.kind))}};
  if (!labels.empty()) body["labels"] = labels;
  if (args.host_kind) body["host_kind"] = *args.host_kind;
  if (args.mode) body["mode"] = *args.mode;
  if (args.requires_approval) body["requires_approval"] = true;
  if (args.max_uses) body["max_uses"] = *args.max_uses;
  if (args.expires) body["expires"] = *args.expires;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, std::string(kEnrollmentTokens), body));

  std::optional<std::string> server = ctx.transport ? ctx.transport->base_url() : std::nullopt;
  const std::string agent_url = server ? default_agent_url(*server) : std::string();
  const std::string snippet =
      format_enrollment_snippet(text_or(answer, "agent_kind", fmt_agent_kind(args.kind)), agent_url);
  if (ctx.json) {
    Json shown = answer;
    if (shown.is_object()) shown["install"] = snippet;
    return print_json(ctx, shown);
  }
  QM_TRY_ASSIGN(std::string token, created_token(answer));
  QM_TRY(print_line(ctx, token));
  // The notice and the snippet are for the person at the terminal; a
  // failed write there must not fail a token that was created.
  (void)ctx.err->write_all(fmt::format("enrollment token {} ({}): shown once\n\n{}", text_or(answer, "name", args.name),
                                       id_text(answer), snippet));
  return {};
}

Status run_enrollment_token_revoke(const admin_cmd::ById& args, CommandContext& ctx) {
  return revoke(ctx, kEnrollmentTokens, "enrollment token", args.id);
}

}  // namespace qm
