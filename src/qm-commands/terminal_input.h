// A line typed or piped in for a command that asks for a secret.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// On a terminal: `prompt` on the error stream, one line read with echo off,
// then a line feed on the error stream. From a pipe or a file: the first
// line of the input, which may hold at most `max_bytes`. The line keeps its
// line end; nothing read is ever part of an error.
Result<std::string> read_hidden_line(CommandContext& ctx, std::string_view prompt, size_t max_bytes);

}  // namespace qm
