// The preview commands: validate, render, explain, impact.
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/preview.h"
#include "qm-commands/cmds/preview_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void define_validate(Command& cmd) {
  cmd.group("ValidateArgs", {"paths"});
  cmd.positional("paths").multiple().help("Only report diagnostics of these files");
}

Result<ValidateArgs> extract_validate(const ArgMatches& matches) { return ValidateArgs{matches.get_texts("paths")}; }

void define_render(Command& cmd) {
  cmd.group("RenderArgs", {"host", "kind", "version", "base"});
  cmd.positional("host").required();
  cmd.option("kind").value_enum(agent_kind_value_names()).help("Agent kind (default: the host's only agent)");
  cmd.option("version").help("Render for a hypothetical agent of this version");
  cmd.flag("base").help("Preview the base alone, without the overlay");
}

Result<RenderArgs> extract_render(const ArgMatches& matches) {
  RenderArgs args;
  QM_TRY_ASSIGN(args.host, matches.required_text("host"));
  args.kind = matches.get_enum<AgentKind>("kind");
  args.version = matches.get_text("version");
  QM_TRY_ASSIGN(args.base, matches.get_flag("base"));
  return args;
}

void define_explain(Command& cmd) {
  cmd.group("ExplainArgs", {"host", "key", "kind", "base"});
  cmd.positional("host").required();
  cmd.positional("key").required().help("Instance key, optionally with an option path: inputs.cpu.options.percpu");
  cmd.option("kind").value_enum(agent_kind_value_names());
  cmd.flag("base").help("Explain the base alone, without the overlay");
}

Result<ExplainArgs> extract_explain(const ArgMatches& matches) {
  ExplainArgs args;
  QM_TRY_ASSIGN(args.host, matches.required_text("host"));
  QM_TRY_ASSIGN(args.key, matches.required_text("key"));
  args.kind = matches.get_enum<AgentKind>("kind");
  QM_TRY_ASSIGN(args.base, matches.get_flag("base"));
  return args;
}

void define_impact(Command& cmd) {
  cmd.group("ImpactArgs", {"by"});
  cmd.option("by").value_delimiter(',').help("Group by these keys, e.g. owner,stage,version");
}

Result<ImpactArgs> extract_impact(const ArgMatches& matches) { return ImpactArgs{matches.get_texts("by")}; }

constexpr CommandRow kRows[] = {
    {"validate", E::RemoteRead, "L0\u2013L2 diagnostics of the base plus the overlay",
     args_of<define_validate, extract_validate>, body<run_validate>},
    {"render", E::RemoteRead, "Render the config of a host's agent", args_of<define_render, extract_render>,
     body<run_render>},
    {"explain", E::RemoteRead, "Provenance of an instance or option", args_of<define_explain, extract_explain>,
     body<run_explain>},
    {"impact", E::RemoteRead, "The impact set and the approval requirements that would apply",
     args_of<define_impact, extract_impact>, body<run_impact>},
};

}  // namespace

std::span<const CommandRow> preview_commands() { return kRows; }

}  // namespace qm
