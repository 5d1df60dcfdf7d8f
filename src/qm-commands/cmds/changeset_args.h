// Arguments of the change-set commands.
// Each define_* adds its arguments or subcommands to the command it is given;
// each extract_* turns that command's matches into the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-commands/argparse.h"
#include "qm-core/result.h"

namespace qm {

// approve, reject or comment; defined with the other value enums in cli.h.
enum class ReviewDecision;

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
void define_changeset_commands(Command& cmd);
Result<ChangesetCommand> extract_changeset_command(const ArgMatches& matches);

}  // namespace qm
