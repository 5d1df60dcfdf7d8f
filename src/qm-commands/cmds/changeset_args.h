// Arguments of the change-set commands.
// The values the parser produces; their definitions, conversions and bodies
// are rows of the family's table (changeset_commands.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-commands/cli_values.h"

namespace qm {

// A change set CS is free text (an id or whatever the service accepts);
// absent means the working copy's own change set.
namespace changeset_cmd {
struct Submit {
  std::string message;
};
struct Validate {
  std::optional<std::string> cs;
};
struct Revert {
  int64_t rev = 0;
  std::string message;
};
struct List {
  std::optional<std::string> state;
  bool mine = false;
  bool needs_review = false;
};
struct Show {
  std::optional<std::string> cs;
};
struct Review {
  std::string cs;
  ReviewDecision decision{};
  std::optional<std::string> message;
  std::vector<std::string> acting_as;  // every value of every --as, in order
};
struct Merge {
  std::optional<std::string> cs;
  bool rollout = false;
};
struct Close {
  std::optional<std::string> cs;
};
}  // namespace changeset_cmd
using ChangesetCommand =
    std::variant<changeset_cmd::Submit, changeset_cmd::Validate, changeset_cmd::Revert, changeset_cmd::List,
                 changeset_cmd::Show, changeset_cmd::Review, changeset_cmd::Merge, changeset_cmd::Close>;

}  // namespace qm
