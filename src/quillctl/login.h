// `login`: checks a server and an API token and stores them as the current
// context. The entry routine runs it itself, against the contexts file.
#pragma once

#include <string>
#include <string_view>

#include "qm-commands/cmds/core.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// Checks the server URL and the API token read from standard input with
// GET /api/v1/me, then stores them as a context that becomes current and
// prints "logged in to {server} as {name}{tenant}; context {context}".
// The contexts file is written only after the check succeeded.
// The CA file is the one of --ca-cert (or QUILLCTL_CA_CERT, which the entry
// routine puts there).
Status run_login(const LoginArgs& args, CommandContext& ctx);

// One line of input, trimmed of white space. On a terminal the prompt and,
// after the answer, "\n" go to the error stream, and the answer is not
// echoed (the terminal's mode is restored on every path). From a pipe or
// file: the first line of the whole input, without prompt.
Result<std::string> prompt_line(CommandContext& ctx, std::string_view prompt);

}  // namespace qm
