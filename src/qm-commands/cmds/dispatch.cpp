#include "qm-commands/cmds/dispatch.h"

#include <fmt/format.h>

namespace qm {

Result<uint8_t> dispatch_command(const CommandRow& row, const CommandOptions& options, CommandContext& ctx) {
  if (!row.run) return Error::msg(fmt::format("the `{}` command is not available in this build", row.path));
  return row.run.call(options, ctx);
}

Result<uint8_t> dispatch_command(const Cli& cli, CommandContext& ctx) {
  return dispatch_command(*cli.row, cli.options, ctx);
}

}  // namespace qm
