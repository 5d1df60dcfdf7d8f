#include "qm-commands/terminal_input.h"

#include <fmt/format.h>

#include "qm-core/hidden_input.h"
#include "qm-core/read_limits.h"

namespace qm {

Result<std::string> read_hidden_terminal_line(CommandContext& ctx, std::string_view prompt) {
  std::string line;
  {
    // Echo goes off before the prompt shows, so nothing typed after it is echoed.
    HiddenInput hidden(ctx.terminal_fd);
    QM_TRY(ctx.err->write_all(prompt));
    QM_TRY(ctx.err->flush());
    QM_TRY_ASSIGN(line, ctx.input->read_line());
  }
  QM_TRY(ctx.err->write_all("\n"));
  return line;
}

Result<std::string> read_hidden_line(CommandContext& ctx, std::string_view prompt, size_t max_bytes) {
  if (ctx.interactive) return read_hidden_terminal_line(ctx, prompt);
  QM_TRY_ASSIGN(std::string text, ctx.input->read_at_most(max_bytes));
  if (text.size() > max_bytes) {
    return Error::msg(fmt::format("standard input is larger than the limit of {}", byte_size_text(max_bytes)));
  }
  const size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end + 1);
  return text;
}

}  // namespace qm
