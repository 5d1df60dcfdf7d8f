// Bodies of the journey commands that talk to the service: list, show, run,
// runs, run-show and try.
#pragma once

#include <cstdint>
#include <optional>

#include "qm-commands/cmds/journey_args.h"
#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

Status run_journey_list(const journey_cmd::List& args, CommandContext& ctx);
Status run_journey_show(const journey_cmd::Show& args, CommandContext& ctx);
// 0 when every runner's result is "passed", else 3 (also without runners).
Result<uint8_t> run_journey_run(const journey_cmd::Run& args, CommandContext& ctx);
Status run_journey_runs(const journey_cmd::Runs& args, CommandContext& ctx);
Status run_journey_run_show(const journey_cmd::RunShow& args, CommandContext& ctx);
// 0 when the try passed, else 3.
Result<uint8_t> run_journey_try(const journey_cmd::Try& args, CommandContext& ctx);

// Whether there is a list and every element's `result` is "passed".
bool all_items_passed(const Json* items);
// The elements whose `result` is not the text "passed", in order.
Json retain_unpassed_runs(const Json& items);
// "{idx}-{kind}.{extension}" of one evidence element of a run; the kind
// keeps no path separator, so the name stays one file of the directory.
std::string evidence_file_name(const Json& element);

}  // namespace qm
