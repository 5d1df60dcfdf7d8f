// The detail view of one rollout (`rollout show`) and the REST path of a
// rollout. The view copies what the service sends: nothing is computed from
// the counters or the guardrail values, and a missing or mistyped member
// shows a fallback instead of failing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// The six label lines, then, when there are stages, an empty line and the
// stage table.
std::string show_rollout(const Json& rollout);
// #, STAGE, STATE, APPLIED, BAKE, GUARDRAILS of one stage.
std::vector<std::string> stage_row_cells(const Json& stage);
// "{name} {value}/{threshold} {ok|BREACHED|?}".
std::string guardrail_text(const Json& guardrail);
// "CS-" and the compact JSON of each element.
std::vector<std::string> change_set_texts(const Json::array_t& elements);
// "/api/v1/rollouts/{id}" with the id encoded as one path segment.
std::string rollout_api_path(std::string_view id);

// The rollout as JSON in JSON mode, else show_rollout's text unchanged.
Status print_rollout(CommandContext& ctx, const Json& rollout);

}  // namespace qm
