#include "qm-commands/cmds/explore.h"

#include <filesystem>

#include <fmt/format.h>

#include "qm-commands/answer_id.h"
#include "qm-commands/api.h"
#include "qm-commands/cmds/journey_files.h"
#include "qm-commands/cmds/journey_views.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/output.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSessions = "/api/v1/explore-sessions";

std::string session_path(const std::string& id) { return std::string(kSessions) + "/" + encode_component(id); }

// Saves the screenshot, prints the answer without it, and gives the exit code.
Result<uint8_t> print_explore_answer(CommandContext& ctx, Json answer, const std::optional<fs::path>& screenshot) {
  QM_TRY_ASSIGN(std::optional<fs::path> written, save_session_screenshot(ctx, answer, screenshot));
  if (ctx.json) {
    if (written && answer.is_object()) answer["screenshot_file"] = written->string();
    QM_TRY(print_json(ctx, answer));
  } else {
    QM_TRY(print_text(ctx, session_view_text(answer)));
    if (written) QM_TRY(print_line(ctx, "wrote " + written->string()));
  }
  return journey_result_exit_code(answer);
}

Result<uint8_t> act_on_session(CommandContext& ctx, const std::optional<std::string>& session, std::string script,
                               const std::optional<fs::path>& screenshot) {
  QM_TRY_ASSIGN(std::string id, choose_explore_session(ctx, session));
  const Json body = {{"script", std::move(script)}, {"screenshot", screenshot.has_value()}};
  QM_TRY_ASSIGN(Json answer, api_post(ctx, session_path(id) + "/do", body));
  return print_explore_answer(ctx, std::move(answer), screenshot);
}

}  // namespace

Result<std::string> choose_explore_session(CommandContext& ctx, const std::optional<std::string>& session) {
  if (session) return *session;
  QM_TRY_ASSIGN(Json answer, api_get(ctx, std::string(kSessions)));
  const Json* items = json_member(answer, "items");
  const size_t count = items != nullptr && items->is_array() ? items->size() : 0;
  if (count == 0) return usage_error("no open exploration session: journey explore start URL");
  if (count > 1) {
    return usage_error(fmt::format("{} open exploration sessions: pass --session (journey explore list)", count));
  }
  return answer_id((*items)[0], "the open exploration session");
}

Result<uint8_t> run_explore_start(const explore_cmd::Start& args, CommandContext& ctx) {
  Json body = {{"allow_hosts", Json::array()}, {"screenshot", args.screenshot.has_value()}};
  if (args.journey) {
    QM_TRY_ASSIGN(LoadedJourney loaded, load_journey_file(ctx, *args.journey));
    if (const auto& browser = loaded.journey.browser) {
      body["start_url"] = browser->start_url;
      for (const std::string& host : browser->allow_hosts) body["allow_hosts"].push_back(host);
      if (browser->viewport) body["viewport"] = viewport_to_value(*browser->viewport);
    }
    if (const auto& desktop = loaded.journey.desktop) body["app"] = desktop->app;
  }
  for (const std::string& host : args.allow) body["allow_hosts"].push_back(host);
  if (args.url) {
    body["start_url"] = *args.url;
    body.erase("app");
  }
  if (args.app) {
    body["app"] = *args.app;
    body.erase("start_url");
  }
  if (!body.contains("start_url") && !body.contains("app")) {
    return usage_error("journey explore start needs URL, --app NAME or --journey FILE");
  }
  if (args.viewport) {
    QM_TRY_ASSIGN(body["viewport"], parse_viewport(*args.viewport));
  }
  if (args.runner) body["runner"] = *args.runner;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, std::string(kSessions), body));
  return print_explore_answer(ctx, std::move(answer), args.screenshot);
}

Result<uint8_t> run_explore_do(const explore_cmd::Do& args, CommandContext& ctx) {
  if (args.script.has_value() == args.file.has_value()) {
    return usage_error("journey explore do needs SCRIPT or --file F");
  }
  std::string script;
  if (args.script) {
    script = *args.script;
  } else {
    QM_TRY_ASSIGN(script, read_text_file(ctx.start_dir / *args.file, FileKind::JourneyScript));
  }
  return act_on_session(ctx, args.session, std::move(script), args.screenshot);
}

Result<uint8_t> run_explore_snapshot(const explore_cmd::Snapshot& args, CommandContext& ctx) {
  return act_on_session(ctx, args.session, "", args.screenshot);
}

Status run_explore_stop(const explore_cmd::Stop& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string id, choose_explore_session(ctx, args.session));
  QM_TRY(api_delete(ctx, session_path(id)));
  if (ctx.json) return ok_status();
  return print_line(ctx, "stopped " + id);
}

Status run_explore_list(CommandContext& ctx) {
  QM_TRY_ASSIGN(Json answer, api_get(ctx, std::string(kSessions)));
  return print_explore_sessions(ctx, answer);
}

Status run_explore_runners(CommandContext& ctx) {
  QM_TRY_ASSIGN(Json answer, api_get(ctx, "/api/v1/explore-runners"));
  return print_explore_runners(ctx, answer);
}

Status run_explore_pair(CommandContext& ctx) {
  QM_TRY_ASSIGN(Json answer, api_post(ctx, "/api/v1/explore-pairings", Json::object()));
  return print_runner_pairing(ctx, answer);
}

}  // namespace qm
