#include "qm-commands/cmds/changeset.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <vector>

#include "qm-commands/answer_id.h"
#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/changeset_view.h"
#include "qm-commands/cmds/copy_access.h"
#include "qm-commands/list_output.h"
#include "qm-commands/output.h"
#include "qm-workcopy/paths.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace {

constexpr std::string_view kChangeSetsPath = "/api/v1/change-sets";
constexpr uint8_t kNotPassed = 3;

bool is_true(const Json& value, std::string_view pointer) {
  const Json* member = find_pointer(value, pointer);
  return member && member->is_boolean() && member->get<bool>();
}

Json member_or_null(const Json& value, std::string_view key) {
  const Json* member = json_member(value, key);
  return member ? *member : Json(nullptr);
}

// The id every later request is sent to. An answer without one would send
// them to the collection itself, so it stops the command instead.
Result<std::string> change_set_id(const Json& change_set) {
  return answer_id(change_set, "the change set in the service's answer");
}

int64_t change_set_number(const Json& change_set) {
  const Json* number = json_member(change_set, "number");
  if (!number || !number->is_number_integer()) return 0;
  if (number->is_number_unsigned() && number->get<uint64_t>() > uint64_t(INT64_MAX)) return 0;
  return number->get<int64_t>();
}

std::optional<std::string> change_set_state(const Json& change_set) {
  const Json* state = json_member(change_set, "state");
  if (!state || !state->is_string()) return std::nullopt;
  return state->get<std::string>();
}

// "validation failed to run: {}" of a failed operation, none otherwise.
std::optional<Error> operation_failure(const Json& operation) {
  const Json* state = json_member(operation, "state");
  if (!state || !state->is_string() || *state != "failed") return std::nullopt;
  const Json* detail = find_pointer(operation, "/error/detail");
  std::string why = detail && detail->is_string()
                        ? detail->get<std::string>()
                        : member_or_null(operation, "error").dump(-1, ' ', false, Json::error_handler_t::replace);
  return Error::msg("validation failed to run: " + why);
}

bool validation_passed(const Json& change_set) {
  return is_true(change_set, "/validation/ok") && is_true(change_set, "/validated");
}

// Every path the change set holds, all pages of the listing.
Result<std::vector<std::string>> change_set_file_paths(CommandContext& ctx, const std::string& cs_path) {
  const std::string first = cs_path + "/files?include_content=false";
  std::vector<std::string> paths;
  std::set<std::string> cursors;
  std::string request = first;
  for (;;) {
    QM_TRY_ASSIGN(Json page, api_get(ctx, request));
    if (const Json* items = json_member(page, "items"); items && items->is_array()) {
      for (const Json& item : *items) {
        const Json* path = json_member(item, "path");
        paths.push_back(path && path->is_string() ? path->get<std::string>() : "");
      }
    }
    const Json* cursor = json_member(page, "next_cursor");
    if (!cursor || !cursor->is_string() || cursor->get_ref<const std::string&>().empty()) return paths;
    // A listing that pages would otherwise leave files of the later pages
    // unreverted in the change set.
    if (!cursors.insert(cursor->get<std::string>()).second) return Error::msg("the service sent the same cursor twice");
    request = first + "&cursor=" + encode_component(cursor->get<std::string>());
  }
}

// Steps 5 and 6: the recorded change set moved onto the base revision, its
// files replaced by the overlay, its title set; the answer re-read.
Result<Json> update_change_set(CommandContext& ctx, const WorkingCopy& copy, const Json& recorded,
                               const WorkingChanges& changes, const SpecFiles& base, const std::string& message) {
  QM_TRY_ASSIGN(std::string id, change_set_id(recorded));
  const std::string cs_path = change_set_api_path(id);
  const Json* base_revision = json_member(recorded, "base_revision");
  const bool same_base =
      base_revision && base_revision->is_number_integer() &&
      !(base_revision->is_number_unsigned() && base_revision->get<uint64_t>() > uint64_t(INT64_MAX)) &&
      base_revision->get<int64_t>() == copy.base.revision;
  if (!same_base) {
    Json onto = Json::object();
    onto["onto"] = copy.base.revision;
    QM_TRY(api_post(ctx, cs_path + "/rebase", onto));
  }
  QM_TRY_ASSIGN(std::vector<std::string> held, change_set_file_paths(ctx, cs_path));
  Json::array_t entries = file_contents_json(changes);
  for (const std::string& path : held) {
    if (changes.contains(path)) continue;
    Json entry = Json::object();
    entry["path"] = path;
    auto original = base.find(path);
    entry["content"] = original != base.end() ? Json(original->second) : Json(nullptr);
    entries.push_back(std::move(entry));
  }
  if (!entries.empty()) {
    Json body = Json::object();
    body["changes"] = std::move(entries);
    QM_TRY(api_patch(ctx, cs_path + "/files", body));
  }
  const Json* title = json_member(recorded, "title");
  if (!title || !title->is_string() || *title != message) {
    Json body = Json::object();
    body["title"] = message;
    QM_TRY(api_patch(ctx, cs_path, body));
  }
  return api_get(ctx, cs_path);
}

// The change set named, else the one of the working copy, read once any
// change a stopped command left is finished. The lock goes before the
// service is asked, so no pull waits on it.
Result<std::string> change_set_argument(CommandContext& ctx, const std::optional<std::string>& argument) {
  if (!argument) {
    QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, open_working_copy(ctx, ctx.start_dir, LockMode::Shared));
  }
  auto resolved = resolve_change_set(ctx.start_dir, argument);
  release_working_copy_locks();
  return resolved;
}

// Writes `ref` into base.json under the exclusive lock, on the record as it
// is now rather than as the submit read it: the lock is not held while the
// validation is waited for, so a pull or a rebase may have moved the base
// meanwhile, and its revision stays (the next submit brings the change set
// onto it). `expected` is the change set this submit last saw recorded;
// another one there means another command recorded its own meanwhile, and
// the user is told which one the working copy now follows.
Status record_change_set(CommandContext& ctx, const std::filesystem::path& root,
                         const std::optional<ChangeSetRef>& expected, const ChangeSetRef& ref) {
  QM_TRY_ASSIGN(std::optional<WorkingCopy> now, open_working_copy(ctx, root, LockMode::Exclusive));
  if (!now) return Error::msg("not in a working copy (run `quillctl spec pull` first)");
  const std::optional<ChangeSetRef>& recorded = now->base.change_set;
  if (recorded && recorded->id != ref.id && (!expected || recorded->id != expected->id))
    print_err_line(ctx, fmt::format("CS-{} replaces CS-{}, which another command recorded meanwhile", ref.number,
                                    recorded->number));
  now->base.change_set = ref;
  QM_TRY(write_base_info(*now));
  release_working_copy_locks();
  return {};
}

}  // namespace

Result<uint8_t> submit_change_set(CommandContext& ctx, const std::string& message) {
  // The working copy stays locked from its reading through the request that
  // creates or updates the change set and the writing of its reference:
  // two submits at once would otherwise each create one, and the first
  // would stay open on the service with nothing naming it. A second submit
  // waits, then works on the change set the first recorded. The lock goes
  // before the validation is waited for: that can take minutes, and
  // `status` or `diff` in another shell must not wait for it.
  QM_TRY_ASSIGN(WorkingCopy copy, open_working_copy(ctx, LockMode::Exclusive));
  QM_TRY_ASSIGN(WorkingChanges changes, collect_working_changes(copy));
  QM_TRY_ASSIGN(SpecFiles base, read_base_tree(copy));

  std::optional<Json> recorded;
  if (copy.base.change_set) {
    QM_TRY_ASSIGN(std::optional<Json> found, api_get_optional(ctx, change_set_api_path(copy.base.change_set->id)));
    const std::optional<std::string> state = found ? change_set_state(*found) : std::nullopt;
    if (found && state != "merged" && state != "closed") recorded = std::move(found);
  }

  Json current;
  if (!recorded) {
    if (changes.empty()) return usage_error("nothing to submit: the working copy has no changes");
    Json body = Json::object();
    body["base_revision"] = copy.base.revision;
    body["changes"] = file_contents_json(changes);
    body["title"] = message;
    QM_TRY_ASSIGN(current, api_post(ctx, std::string(kChangeSetsPath), body));
  } else {
    QM_TRY_ASSIGN(current, update_change_set(ctx, copy, *recorded, changes, base, message));
  }

  QM_TRY_ASSIGN(std::string id, change_set_id(current));
  const int64_t number = change_set_number(current);
  const ChangeSetRef recorded_ref{id, number, change_set_state(current)};
  copy.base.change_set = recorded_ref;
  QM_TRY(write_base_info(copy));
  release_working_copy_locks();
  const Json files_changed = member_or_null(current, "files_changed");
  print_err_line(ctx, fmt::format("CS-{}: {} file(s)", number, files_changed.dump()));
  if (files_changed.is_number_integer() && files_changed == 0)
    return usage_error(fmt::format("nothing to submit: CS-{} has no changes against r{}", number, copy.base.revision));

  const std::string cs_path = change_set_api_path(id);
  QM_TRY_ASSIGN(Json started, api_post(ctx, cs_path + "/validate", Json::object()));
  const std::string link = change_set_web_link(ctx, member_or_null(current, "number"));
  if (ctx.no_wait) {
    if (ctx.json) {
      Json answer = Json::object();
      answer["change_set"] = current;
      answer["operation"] = started;
      QM_TRY(print_json(ctx, answer));
    } else {
      const Json* op = json_member(started, "id");
      QM_TRY(print_text(ctx, fmt::format("CS-{}: validating, operation {}; submit again to submit\n{}\n", number,
                                         op && op->is_string() ? op->get<std::string>() : "", link)));
    }
    return uint8_t{0};
  }
  QM_TRY_ASSIGN(Json operation, wait_for_operation(ctx, started));
  if (auto failure = operation_failure(operation)) return std::move(*failure);

  QM_TRY_ASSIGN(Json validated, api_get(ctx, cs_path));
  if (!validation_passed(validated)) {
    QM_TRY(print_change_set_validation(ctx, validated, false));
    return kNotPassed;
  }
  Json submit = Json::object();
  submit["digest"] = member_or_null(validated, "digest");
  QM_TRY_ASSIGN(Json submitted, api_post(ctx, cs_path + "/submit", submit));
  ChangeSetRef submitted_ref = recorded_ref;
  submitted_ref.state = change_set_state(submitted);
  QM_TRY(record_change_set(ctx, copy.root, recorded_ref, submitted_ref));
  QM_TRY(print_submit_result(ctx, submitted, change_set_web_link(ctx, member_or_null(submitted, "number"))));
  return uint8_t{0};
}

Result<uint8_t> run_changeset_submit(const changeset_cmd::Submit& args, CommandContext& ctx) {
  return submit_change_set(ctx, args.message);
}

Result<uint8_t> run_changeset_validate(const changeset_cmd::Validate& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string cs, change_set_argument(ctx, args.cs));
  const std::string cs_path = change_set_api_path(cs);
  QM_TRY_ASSIGN(Json started, api_post(ctx, cs_path + "/validate", Json::object()));
  if (ctx.no_wait) {
    QM_TRY(print_operation_id(ctx, started));
    return uint8_t{0};
  }
  QM_TRY_ASSIGN(Json operation, wait_for_operation(ctx, started));
  if (auto failure = operation_failure(operation)) return std::move(*failure);
  QM_TRY_ASSIGN(Json change_set, api_get(ctx, cs_path));
  const bool passed = validation_passed(change_set);
  QM_TRY(print_change_set_validation(ctx, change_set, passed));
  return passed ? uint8_t{0} : kNotPassed;
}

Status run_changeset_revert(const changeset_cmd::Revert& args, CommandContext& ctx) {
  Json body = Json::object();
  body["revert_revision"] = args.rev;
  body["title"] = args.message;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, std::string(kChangeSetsPath), body));
  return print_revert_draft(ctx, answer, args.rev, change_set_web_link(ctx, member_or_null(answer, "number")));
}

Status run_changeset_list(const changeset_cmd::List& args, CommandContext& ctx) {
  std::optional<std::string> author;
  if (args.mine) {
    QM_TRY_ASSIGN(Json me, api_get(ctx, "/api/v1/me"));
    // Listing everyone's change sets under "mine" would be a wrong answer
    // that looks right.
    author = answer_text_id(me);
    if (!author) return Error::msg("cannot list your change sets: the service did not say who you are");
  }
  const std::string path = path_with_query(
      kChangeSetsPath, {{"state", args.state},
                        {"author", author},
                        {"needs_review_by_me", args.needs_review ? std::optional<std::string>("true") : std::nullopt}});
  return print_paged_table(ctx, path, change_set_list_headers(), change_set_row_cells);
}

Status run_changeset_show(const changeset_cmd::Show& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string cs, change_set_argument(ctx, args.cs));
  const std::string cs_path = change_set_api_path(cs);
  QM_TRY_ASSIGN(Json change_set, api_get(ctx, cs_path));
  QM_TRY_ASSIGN(Json reviews, api_get(ctx, cs_path + "/reviews"));
  if (ctx.json) {
    Json answer = Json::object();
    answer["change_set"] = std::move(change_set);
    answer["reviews"] = std::move(reviews);
    return print_json(ctx, answer);
  }
  return print_text(
      ctx, show_change_set(change_set, reviews, change_set_web_link(ctx, member_or_null(change_set, "number"))));
}

Status run_changeset_review(const changeset_cmd::Review& args, CommandContext& ctx) {
  const std::string cs_path = change_set_api_path(args.cs);
  QM_TRY_ASSIGN(Json change_set, api_get(ctx, cs_path));
  Json body = Json::object();
  body["decision"] = review_decision_names().at(static_cast<size_t>(args.decision));
  body["digest"] = member_or_null(change_set, "digest");
  if (args.message) body["comment"] = *args.message;
  if (!args.acting_as.empty()) body["acting_teams"] = args.acting_as;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, cs_path + "/reviews", body));
  return print_review_recorded(ctx, answer, change_set);
}

Status run_changeset_merge(const changeset_cmd::Merge& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string cs, change_set_argument(ctx, args.cs));
  const std::string cs_path = change_set_api_path(cs);
  QM_TRY_ASSIGN(Json change_set, api_get(ctx, cs_path));
  Json body = Json::object();
  body["digest"] = member_or_null(change_set, "digest");
  body["start_rollout"] = args.rollout;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, cs_path + "/merge", body));
  return print_merge_result(ctx, answer, change_set);
}

Status run_changeset_close(const changeset_cmd::Close& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string cs, change_set_argument(ctx, args.cs));
  QM_TRY(api_post(ctx, change_set_api_path(cs) + "/close", Json::object()));
  if (ctx.json) {
    Json answer = Json::object();
    answer["closed"] = cs;
    return print_json(ctx, answer);
  }
  return print_line(ctx, "closed " + cs);
}

}  // namespace qm
