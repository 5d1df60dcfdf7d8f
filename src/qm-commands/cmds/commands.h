// `quillctl commands`: the registry as a table for people or, with --json,
// as the document scripts and the browser assistant read.
#pragma once

#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

struct CommandsArgs {
  bool json = false;
  bool assistant = false;
  bool operator==(const CommandsArgs&) const = default;
};

// --json prints the registry document (the assistant's with --assistant);
// otherwise a COMMAND / EFFECT / PURPOSE table of the same entries. The
// global --output does not change the form.
Status run_commands(const CommandsArgs& args, CommandContext& ctx);

}  // namespace qm
