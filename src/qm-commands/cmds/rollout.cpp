#include "qm-commands/cmds/rollout.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "qm-commands/cmds/rollout_view.h"
#include "qm-commands/list_output.h"
#include "qm-commands/output.h"
#include "qm-core/types.h"

namespace qm {
namespace {

// The service's rollout collection; a rollout's own path is rollout_api_path.
constexpr std::string_view kRolloutsPath = "/api/v1/rollouts";

// "RO-{number}" when the answer carries a whole number, else the rollout as
// the user named it.
std::string rollout_label(const Json& rollout, std::string_view named) {
  const Json* number = json_member(rollout, "number");
  if (number && number->is_number_integer()) return fmt::format("RO-{}", number->dump());
  return std::string(named);
}

std::string rollout_cell(const Json& rollout) {
  const Json* number = json_member(rollout, "number");
  return number ? "RO-" + value_text(*number) : "-";
}

// POST {rollout}/{verb} with the reason when one is given.
Status steer(CommandContext& ctx, const RolloutAct& act, std::string_view verb, std::string_view done) {
  Json body = Json::object();
  if (act.reason) body["reason"] = *act.reason;
  QM_TRY_ASSIGN(const Json answer, api_post(ctx, fmt::format("{}/{}", rollout_api_path(act.ro), verb), body));
  return print_ok(ctx, answer, fmt::format("{} {}", done, rollout_label(answer, act.ro)));
}

}  // namespace

Status run_rollout_list(const rollout_cmd::List& args, CommandContext& ctx) {
  return print_paged_table(ctx, path_with_query(kRolloutsPath, {{"state", args.state}}),
                           {"ROLLOUT", "KIND", "STATE", "FROM", "TO", "POLICY", "CREATED"}, [](const Json& item) {
                             return TableRow{rollout_cell(item),
                                             cell_text(item, "agent_kind"),
                                             cell_text(item, "state"),
                                             cell_text(item, "from_revision"),
                                             cell_text(item, "to_revision"),
                                             cell_text(item, "policy"),
                                             time_cell(item, "created_at")};
                           });
}

Status run_rollout_show(const rollout_cmd::Show& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(const Json rollout, api_get(ctx, rollout_api_path(args.ro)));
  return print_rollout(ctx, rollout);
}

Status run_rollout_start(const rollout_cmd::Start& args, CommandContext& ctx) {
  Json body = {{"agent_kind", fmt_agent_kind(args.kind)}};
  // Without --to the service takes the latest revision.
  if (args.to) body["to_revision"] = *args.to;
  if (args.policy) body["policy"] = *args.policy;
  QM_TRY_ASSIGN(const Json answer, api_post(ctx, std::string(kRolloutsPath), body));
  if (ctx.json) return print_json(ctx, answer);
  return print_line(ctx, fmt::format("started {} ({}) {}", rollout_cell(answer), cell_text(answer, "agent_kind"),
                                     cell_text(answer, "state")));
}

Status run_rollout_pause(const RolloutAct& args, CommandContext& ctx) { return steer(ctx, args, "pause", "paused"); }
Status run_rollout_resume(const RolloutAct& args, CommandContext& ctx) { return steer(ctx, args, "resume", "resumed"); }
Status run_rollout_advance(const RolloutAct& args, CommandContext& ctx) {
  return steer(ctx, args, "advance", "advanced");
}
Status run_rollout_abort(const RolloutAct& args, CommandContext& ctx) { return steer(ctx, args, "abort", "aborted"); }

Result<uint8_t> run_rollout_wait(const rollout_cmd::Wait& args, CommandContext& ctx) {
  const std::string path = rollout_api_path(args.ro);
  std::string last_state;
  for (bool first = true;; first = false) {
    if (!first) ctx.clock->sleep(ctx.poll_interval);
    // Through the API client, so 429 and 503 answers are retried as everywhere.
    QM_TRY_ASSIGN(const Json rollout, api_get(ctx, path));
    const Json* state_value = json_member(rollout, "state");
    const std::string state = state_value && state_value->is_string() ? state_value->get<std::string>() : "";
    if (first || state != last_state)
      print_err_line(ctx, fmt::format("{}: {}", rollout_label(rollout, args.ro), state));
    last_state = state;
    if (state == "completed" || state == "halted" || state == "aborted") {
      QM_TRY(print_rollout(ctx, rollout));
      return static_cast<uint8_t>(state == "completed" ? 0 : 3);
    }
  }
}

}  // namespace qm
