// The change-set views: request paths and web links of change sets, the
// validation report, the list table, the detail view and the one-line
// results of review, merge, revert and submit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/context.h"
#include "qm-commands/output.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// "/api/v1/change-sets/{reference}", the reference encoded as one segment.
std::string change_set_api_path(std::string_view reference);
// "{server}/change-sets/{number}": the server URL without trailing '/'
// (empty without one), the number as JSON text.
std::string change_set_web_link(const CommandContext& ctx, const Json& number);

// format_diagnostic and a line feed for every readable item of the array
// (others skipped), each line after `indent`.
std::string diagnostic_lines(const Json& diagnostics, std::string_view indent = "");
// The diagnostics of `validation.diagnostics`, then "CS-{}: validation
// passed|failed".
std::string format_validation_report(const Json& change_set, bool passed);
// A table of an array of objects with one column per member seen (headers
// upper-cased, '_' as a blank; "_at" members as time cells); empty for
// anything else.
std::string object_table(const Json& items);

// The table of `changeset list`: CHANGE SET, STATE, APPROVED, VALIDATED,
// AUTHOR, BASE, TITLE, and one change set's row of it.
std::vector<std::string> change_set_list_headers();
TableRow change_set_row_cells(const Json& change_set);

// JSON mode prints the value given; otherwise the text described.
Status print_operation_id(CommandContext& ctx, const Json& operation);
Status print_change_set_validation(CommandContext& ctx, const Json& change_set, bool passed);
Status print_revert_draft(CommandContext& ctx, const Json& answer, int64_t revision, const std::string& link);
Status print_review_recorded(CommandContext& ctx, const Json& answer, const Json& change_set);
Status print_merge_result(CommandContext& ctx, const Json& answer, const Json& change_set);
Status print_submit_result(CommandContext& ctx, const Json& answer, const std::string& link);

// The detail view of `changeset show`: heading, label lines, then the
// validation diagnostics, impact, requirements and reviews, each section
// left out when the answer lacks it.
std::string show_change_set(const Json& change_set, const Json& reviews, const std::string& link);

}  // namespace qm
