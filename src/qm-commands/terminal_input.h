// Lines typed or piped in for commands that ask for a secret (an API token,
// a secret's value).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// A terminal in canonical mode holds at most this many bytes of one line
// and silently drops what is typed beyond them.
inline constexpr size_t kTerminalLineLimit = 4095;

// On the context's terminal: `prompt` on the error stream, one line read
// with echo off, then a line feed on the error stream. The line keeps its
// line end.
Result<std::string> read_hidden_terminal_line(CommandContext& ctx, std::string_view prompt);

// read_hidden_terminal_line when the command is interactive; otherwise the
// first line of the input, which may hold at most `max_bytes`. The line
// keeps its line end; nothing read is ever part of an error.
Result<std::string> read_hidden_line(CommandContext& ctx, std::string_view prompt, size_t max_bytes);

}  // namespace qm
