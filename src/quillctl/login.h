// `login` and `context`: the commands that manage the contexts file, run by
// the entry routine itself with the process's streams.
#pragma once

#include <string>
#include <string_view>

#include "qm-commands/cmds/core_args.h"
#include "qm-core/result.h"
#include "quillctl/entry.h"

namespace qm {

// Checks the server URL and the API token read from standard input with
// GET /api/v1/me, then stores them as a context that becomes current and
// prints "logged in to {server} as {name}{tenant}; context {context}".
// The contexts file is written only after the check succeeded.
Status run_login(const LoginArgs& args, ProcessIo& io, const EnvSettings& env);

// One line of input, trimmed of white space. On a terminal the prompt and,
// after the answer, "\n" go to the error stream, and the answer is not
// echoed (the terminal's mode is restored on every path). From a pipe or
// file: the first line of the whole input, without prompt.
Result<std::string> prompt_line(ProcessIo& io, std::string_view prompt);

// `context list` (a CURRENT / NAME / SERVER table, or a JSON array when
// `json`) and `context use NAME`. Tokens and CA paths are never shown.
Status context_use(const ContextCommand& command, ProcessIo& io, const EnvSettings& env, bool json);

}  // namespace qm
