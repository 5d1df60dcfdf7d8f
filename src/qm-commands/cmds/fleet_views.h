// Text views of the fleet: the agent table shared by `agents` and
// `host show`, the agent and host detail views, and the ok message of the
// commands that change an agent or a host. JSON mode never reaches the
// tables and detail views (the callers print the service's answer); the ok
// message has a JSON form of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// HOST, KIND, VERSION, HEALTH, SYNC, DESIRED, APPLIED, FLAGS, one row per
// element of an array; the header line alone for anything else.
std::string render_agent_rows(const Json& agents);
// The headers of that table (its rows are agent_row_cells).
std::vector<std::string> agent_table_headers();
// The detail view of `agent show`.
std::string show_agent(const Json& agent);
// "r{revision} {first 12 of hash}" of a revision object; the short hash
// alone without an integer revision, "-" for a hash that is no text.
std::string revision_text(const Json& revision);
// The detail view of `host show`: the host's fields, its labels with their
// sources, its agents and the layers that match it.
std::string show_host(const Json& host);
// JSON mode: {"message": text, "ok": true}; text mode: the text and "\n".
Status print_ok_message(CommandContext& ctx, std::string_view text);

}  // namespace qm
