#include "qm-commands/cmds/preview_args.h"

#include "qm-commands/cli.h"

namespace qm {

void define_validate_args(Command& cmd) {
  cmd.group("ValidateArgs", {"paths"});
  cmd.positional("paths").multiple().help("Only report diagnostics of these files");
}

void define_render_args(Command& cmd) {
  cmd.group("RenderArgs", {"host", "kind", "version", "base"});
  cmd.positional("host").required();
  cmd.option("kind").value_enum(agent_kind_value_names()).help("Agent kind (default: the host's only agent)");
  cmd.option("version").help("Render for a hypothetical agent of this version");
  cmd.flag("base").help("Preview the base alone, without the overlay");
}

Result<RenderArgs> extract_render_args(const ArgMatches& matches) {
  RenderArgs args;
  QM_TRY_ASSIGN(args.host, matches.required_text("host"));
  args.kind = matches.get_enum<AgentKind>("kind");
  args.version = matches.get_text("version");
  QM_TRY_ASSIGN(args.base, matches.get_flag("base"));
  return args;
}

void define_explain_args(Command& cmd) {
  cmd.group("ExplainArgs", {"host", "key", "kind", "base"});
  cmd.positional("host").required();
  cmd.positional("key").required().help("Instance key, optionally with an option path: inputs.cpu.options.percpu");
  cmd.option("kind").value_enum(agent_kind_value_names());
  cmd.flag("base").help("Explain the base alone, without the overlay");
}

Result<ExplainArgs> extract_explain_args(const ArgMatches& matches) {
  ExplainArgs args;
  QM_TRY_ASSIGN(args.host, matches.required_text("host"));
  QM_TRY_ASSIGN(args.key, matches.required_text("key"));
  args.kind = matches.get_enum<AgentKind>("kind");
  QM_TRY_ASSIGN(args.base, matches.get_flag("base"));
  return args;
}

void define_impact_args(Command& cmd) {
  cmd.group("ImpactArgs", {"by"});
  cmd.option("by").value_delimiter(',').help("Group by these keys, e.g. owner,stage,version");
}

Result<ImpactArgs> extract_impact_args(const ArgMatches& matches) { return ImpactArgs{matches.get_texts("by")}; }

}  // namespace qm
