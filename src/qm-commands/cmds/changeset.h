// Bodies of the `changeset` commands: submitting the working copy's overlay
// as a change set, and validating, listing, showing, reviewing, merging,
// closing and reverting change sets.
#pragma once

#include <cstdint>
#include <string>

#include "qm-commands/cmds/changeset_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// Creates or updates the change set recorded in the working copy, records
// it in base.json, validates it and submits it. 0 when submitted (or when
// --no-wait stopped after starting the validation), 3 when the validation
// ran and did not pass.
Result<uint8_t> submit_change_set(CommandContext& ctx, const std::string& message);

Result<uint8_t> run_changeset_submit(const changeset_cmd::Submit& args, CommandContext& ctx);
// 3 when the validation ran and did not pass.
Result<uint8_t> run_changeset_validate(const changeset_cmd::Validate& args, CommandContext& ctx);
Status run_changeset_revert(const changeset_cmd::Revert& args, CommandContext& ctx);
Status run_changeset_list(const changeset_cmd::List& args, CommandContext& ctx);
Status run_changeset_show(const changeset_cmd::Show& args, CommandContext& ctx);
Status run_changeset_review(const changeset_cmd::Review& args, CommandContext& ctx);
Status run_changeset_merge(const changeset_cmd::Merge& args, CommandContext& ctx);
Status run_changeset_close(const changeset_cmd::Close& args, CommandContext& ctx);

}  // namespace qm
