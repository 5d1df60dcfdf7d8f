#include "qm-commands/cmds/preview.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "qm-commands/api.h"
#include "qm-commands/api_list.h"
#include "qm-commands/cells.h"
#include "qm-commands/cmds/changeset_view.h"
#include "qm-commands/cmds/copy_access.h"
#include "qm-commands/cmds/explain_view.h"
#include "qm-commands/diagnostics.h"
#include "qm-commands/output.h"
#include "qm-workcopy/paths.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace {

constexpr uint8_t kNotPassed = 3;

// The request body of a preview: `base_revision` and `changes` of the
// working copy when there is one; `changes` left out when only the base is
// asked for.
Result<Json> preview_body(CommandContext& ctx, bool base_only) {
  Json body = Json::object();
  QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, open_working_copy(ctx, ctx.start_dir, LockMode::Shared));
  if (!copy) return body;
  body["base_revision"] = copy->base.revision;
  if (!base_only) {
    QM_TRY_ASSIGN(WorkingChanges changes, collect_working_changes(*copy));
    body["changes"] = overlay_files_to_value(std::move(changes));
  }
  // Read: no writer waits while the service answers.
  release_working_copy_locks();
  return body;
}

// The agent kind a host preview is for: the one given, else the kind of
// the host's only agent.
Result<std::string> preview_kind(CommandContext& ctx, const std::string& host, const std::optional<AgentKind>& kind) {
  if (kind) return std::string(fmt_agent_kind(*kind));
  QM_TRY_ASSIGN(Json agent, agent_of_host(ctx, host, std::nullopt));
  const Json* agent_kind = json_member(agent, "kind");
  if (!agent_kind || !agent_kind->is_string())
    return Error::msg(fmt::format("the agent of host {} has no kind; give --kind", host));
  return agent_kind->get<std::string>();
}

std::string answer_diagnostics(const Json& answer) {
  const Json* diagnostics = json_member(answer, "diagnostics");
  return diagnostics ? diagnostic_lines(*diagnostics, "  ") : "";
}

}  // namespace

Result<uint8_t> run_validate(const ValidateArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, open_working_copy(ctx, ctx.start_dir, LockMode::Shared));
  PathFilter filter;
  if (!args.paths.empty()) {
    if (!copy) return usage_error("validate PATHS needs a working copy (run `quillctl spec pull` first)");
    QM_TRY_ASSIGN(filter, resolve_path_filter(*copy, ctx.start_dir, args.paths));
  }
  Json body = Json::object();
  if (copy) {
    QM_TRY_ASSIGN(WorkingChanges changes, collect_working_changes(*copy));
    body = overlay_request_value(*copy, std::move(changes));
  }
  release_working_copy_locks();
  QM_TRY_ASSIGN(Json answer, api_post(ctx, "/api/v1/spec/validate", body));
  const Json* ok = json_member(answer, "ok");
  const bool passed = ok && ok->is_boolean() && ok->get<bool>();
  if (ctx.json) {
    QM_TRY(print_json(ctx, answer));
  } else {
    std::string text;
    const Json* diagnostics = json_member(answer, "diagnostics");
    for (const Diagnostic& d : diagnostics_from_value(diagnostics ? *diagnostics : Json()))
      if (filter.empty() || (d.file && matches_path_filters(*d.file, filter)))
        text += "  " + format_diagnostic(d) + "\n";
    QM_TRY(print_text(ctx, text));
  }
  print_err_line(ctx, passed ? "validation passed" : "validation failed");
  return passed ? uint8_t{0} : kNotPassed;
}

Status run_render(const RenderArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(Json body, preview_body(ctx, args.base));
  QM_TRY_ASSIGN(std::string kind, preview_kind(ctx, args.host, args.kind));
  body["host"] = args.host;
  body["kind"] = kind;
  if (args.version) body["version"] = *args.version;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, "/api/v1/preview/render", body));
  if (ctx.json) return print_json(ctx, answer);
  const Json* content = json_member(answer, "content");
  QM_TRY(print_text(ctx, answer_diagnostics(answer)));
  // The rendered configuration as it is: it is what the agent would read.
  return print_content(ctx, content && content->is_string() ? content->get<std::string>() : "");
}

Status run_explain(const ExplainArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(Json body, preview_body(ctx, args.base));
  QM_TRY_ASSIGN(std::string kind, preview_kind(ctx, args.host, args.kind));
  body["host"] = args.host;
  body["key"] = args.key;
  body["kind"] = kind;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, "/api/v1/preview/explain", body));
  if (ctx.json) return print_json(ctx, answer);
  return print_text(ctx, answer_diagnostics(answer) + format_explain_rows(read_explain_rows(answer)));
}

Status run_impact(const ImpactArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(Json body, preview_body(ctx, false));
  if (!args.by.empty()) body["group_by"] = args.by;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, "/api/v1/preview/impact", body));
  if (ctx.json) return print_json(ctx, answer);
  std::string text = answer_diagnostics(answer) + render_group_counts(args.by, answer);
  if (const Json* requirements = json_member(answer, "requirements")) {
    if (std::string table = object_table(*requirements); !table.empty()) text += "\nrequirements:\n" + table;
  }
  return print_text(ctx, text);
}

}  // namespace qm
