// The preview commands: validate, render, explain, impact.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/preview.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

void bind_validate(ArgBinder<ValidateArgs>& b) {
  b.group("ValidateArgs");
  b.positional("paths", &ValidateArgs::paths).help("Only report diagnostics of these files");
}

void bind_render(ArgBinder<RenderArgs>& b) {
  b.group("RenderArgs");
  b.positional("host", &RenderArgs::host).required();
  b.option("kind", &RenderArgs::kind)
      .value_enum(agent_kind_value_names())
      .help("Agent kind (default: the host's only agent)");
  b.option("version", &RenderArgs::version).help("Render for a hypothetical agent of this version");
  b.flag("base", &RenderArgs::base).help("Preview the base alone, without the overlay");
}

void bind_explain(ArgBinder<ExplainArgs>& b) {
  b.group("ExplainArgs");
  b.positional("host", &ExplainArgs::host).required();
  b.positional("key", &ExplainArgs::key)
      .required()
      .help("Instance key, optionally with an option path: inputs.cpu.options.percpu");
  b.option("kind", &ExplainArgs::kind).value_enum(agent_kind_value_names());
  b.flag("base", &ExplainArgs::base).help("Explain the base alone, without the overlay");
}

void bind_impact(ArgBinder<ImpactArgs>& b) {
  b.group("ImpactArgs");
  b.option("by", &ImpactArgs::by).value_delimiter(',').help("Group by these keys, e.g. owner,stage,version");
}

constexpr CommandRow kRows[] = {
    {"validate", E::RemoteRead, "L0\u2013L2 diagnostics of the base plus the overlay", bound<bind_validate>,
     body<run_validate>},
    {"render", E::RemoteRead, "Render the config of a host's agent", bound<bind_render>, body<run_render>},
    {"explain", E::RemoteRead, "Provenance of an instance or option", bound<bind_explain>, body<run_explain>},
    {"impact", E::RemoteRead, "The impact set and the approval requirements that would apply", bound<bind_impact>,
     body<run_impact>},
};

}  // namespace

std::span<const CommandRow> preview_commands() { return kRows; }

}  // namespace qm
