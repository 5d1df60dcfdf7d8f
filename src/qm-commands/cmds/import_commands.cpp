// The import commands: existing agent configs into layers of the working
// copy. A row per command, its arguments bound to its options' fields.
#include <cstdint>
#include <string>

#include "qm-commands/arg_binder.h"
#include "qm-commands/cmds/import.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

// The options both importers share, after their positional source.
void bind_layer_options(ArgBinder<ImportArgs>& b) {
  // The typed default is made into its text once and kept.
  static const std::string precedence = std::to_string(uint64_t{400});
  b.option("owner", &ImportArgs::owner).default_value("admins").help("Owner team of the layers");
  b.option("selector", &ImportArgs::selector).help("Selector of the layers, short form (default: every host)");
  b.option("precedence", &ImportArgs::precedence).max_u64(kMaxImportPrecedence).default_value(precedence);
  b.option("prefix", &ImportArgs::prefix)
      .default_value("layers/imported")
      .help("Directory of the layers in the working copy");
}

void bind_telegraf(ArgBinder<ImportArgs>& b) {
  b.group("ImportTelegrafArgs");
  b.positional("dir", &ImportArgs::source).required().help("telegraf.conf or a directory of *.conf files");
  bind_layer_options(b);
}

void bind_vector(ArgBinder<ImportArgs>& b) {
  b.group("ImportVectorArgs");
  b.positional("path", &ImportArgs::source)
      .required()
      .help("A Vector config file (TOML, YAML, JSON) or a config directory");
  bind_layer_options(b);
}

constexpr CommandRow kRows[] = {
    group_row("import", "Import existing agent configs into the working copy"),
    {"import telegraf", E::LocalStage, "Turn a Telegraf config directory into layers", bound<bind_telegraf>,
     body<run_import_telegraf>},
    {"import vector", E::LocalStage, "Turn a Vector config file or config directory into layers", bound<bind_vector>,
     body<run_import_vector>},
};

}  // namespace

std::span<const CommandRow> import_commands() { return kRows; }

}  // namespace qm
