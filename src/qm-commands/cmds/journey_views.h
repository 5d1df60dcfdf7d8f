// The views of journeys, runs and exploration sessions: the list tables and
// detail texts, the text of a one-off try, and the exit code of an answer.
// Every print_* prints the value as JSON in JSON mode, else the text below.
#pragma once

#include <cstdint>
#include <span>

#include "qm-commands/context.h"
#include "qm-commands/output.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// The columns of `journey list`: NAME, OWNER, INTERVAL, RUNNERS, PASSED,
// FAILED, ERROR, STALE, LAST RUN.
std::span<const ColumnSpec> journey_list_columns();
// name, owner, path, interval, timeout, selector, runners and last run, the
// reason it is not placed, then its runners' states.
Status print_journey(CommandContext& ctx, const Json& journey);
// One row per runner of a `journey run` answer.
Status print_journey_run_results(CommandContext& ctx, const Json& answer);
// The columns of `journey runs`: RUN, RUNNER, RESULT, STARTED, MS, MESSAGE.
std::span<const ColumnSpec> journey_run_columns();
Status print_explore_sessions(CommandContext& ctx, const Json& answer);
Status print_explore_runners(CommandContext& ctx, const Json& answer);
// The command to run on the computer to lend, with the code's expiry.
Status print_runner_pairing(CommandContext& ctx, const Json& answer);

// 0 when the answer's `result` is the text "passed", else 3.
uint8_t journey_result_exit_code(const Json& answer);

// An exploration session's answer: session line, result line, target line,
// output and the page snapshot.
std::string session_view_text(const Json& answer);
// A stored run: seven label rows, then its steps and its evidence table.
std::string run_view_text(const Json& run);
// The answer of `journey try`: "{journey}: {result} in {ms} ms on {runner}",
// the numbered steps, the message and the output.
std::string try_view_text(const Json& answer);

}  // namespace qm
