// The `changeset` commands, their options and bodies: submitting the working copy's overlay
// as a change set, and validating, listing, showing, reviewing, merging,
// closing and reverting change sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/cli_values.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"

namespace qm {

// A change set CS is free text (an id or whatever the service accepts);
// absent means the working copy's own change set.
namespace changeset_cmd {
struct Submit {
  std::string message;

  bool operator==(const Submit&) const = default;
};
struct Validate {
  std::optional<std::string> cs;

  bool operator==(const Validate&) const = default;
};
struct Revert {
  int64_t rev = 0;
  std::string message;

  bool operator==(const Revert&) const = default;
};
struct List {
  std::optional<std::string> state;
  bool mine = false;
  bool needs_review = false;

  bool operator==(const List&) const = default;
};
struct Show {
  std::optional<std::string> cs;

  bool operator==(const Show&) const = default;
};
struct Review {
  std::string cs;
  ReviewDecision decision{};
  std::optional<std::string> message;
  std::vector<std::string> acting_as;  // every value of every --as, in order
  bool operator==(const Review&) const = default;
};
struct Merge {
  std::optional<std::string> cs;
  bool rollout = false;

  bool operator==(const Merge&) const = default;
};
struct Close {
  std::optional<std::string> cs;

  bool operator==(const Close&) const = default;
};
}  // namespace changeset_cmd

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
