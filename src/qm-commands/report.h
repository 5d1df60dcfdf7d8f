// How a final error reaches the user: the error report on the error stream
// and the process exit code.
#pragma once

#include <cstdint>

#include "qm-commands/context.h"
#include "qm-core/error.h"
#include "qm-core/io.h"

namespace qm {

// 2 for a usage error (even next to an API error), 3 for an API error with
// status 409, 412 or 422, else 1.
uint8_t exit_code_for_error(const Error& error);

// "error: " and the whole chain, outermost first, joined by ": ", in one
// write; a failed write is ignored.
void report_error(Writer& err, const Error& error);

// The report of a failed command. An API error shows its own message alone
// (the context messages are not shown) and then each diagnostic indented by
// two spaces; in JSON mode its body is first printed on standard output.
// Never fails.
void report_command_error(CommandContext& ctx, const Error& error);

}  // namespace qm
