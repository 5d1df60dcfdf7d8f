// The import commands: existing agent configs into layers of the working copy.
#include <string>

#include "qm-commands/cmds/import.h"
#include "qm-commands/cmds/tools_args.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

// The options both importers share, after their positional source.
void define_layer_options(Command& cmd) {
  // The typed default is made into its text once and kept.
  static const std::string precedence = std::to_string(uint64_t{400});
  cmd.option("owner").default_value("admins").help("Owner team of the layers");
  cmd.option("selector").help("Selector of the layers, short form (default: every host)");
  cmd.option("precedence").u64().max_u64(kMaxImportPrecedence).default_value(precedence);
  cmd.option("prefix").default_value("layers/imported").help("Directory of the layers in the working copy");
}

template <class Args>
Status extract_layer_options(const ArgMatches& matches, Args& args) {
  QM_TRY_ASSIGN(args.owner, matches.required_text("owner"));
  args.selector = matches.get_text("selector");
  QM_TRY_ASSIGN(args.precedence, matches.required_u64("precedence"));
  QM_TRY_ASSIGN(args.prefix, matches.required_text("prefix"));
  return ok_status();
}

void define_telegraf(Command& cmd) {
  cmd.group("ImportTelegrafArgs", {"dir", "owner", "selector", "precedence", "prefix"});
  cmd.positional("dir").path().required().help("telegraf.conf or a directory of *.conf files");
  define_layer_options(cmd);
}

Result<ImportTelegrafArgs> extract_telegraf(const ArgMatches& matches) {
  ImportTelegrafArgs args;
  QM_TRY_ASSIGN(args.dir, matches.required_path("dir"));
  QM_TRY(extract_layer_options(matches, args));
  return args;
}

void define_vector(Command& cmd) {
  cmd.group("ImportVectorArgs", {"path", "owner", "selector", "precedence", "prefix"});
  cmd.positional("path").path().required().help("A Vector config file (TOML, YAML, JSON) or a config directory");
  define_layer_options(cmd);
}

Result<ImportVectorArgs> extract_vector(const ArgMatches& matches) {
  ImportVectorArgs args;
  QM_TRY_ASSIGN(args.path, matches.required_path("path"));
  QM_TRY(extract_layer_options(matches, args));
  return args;
}

constexpr CommandRow kRows[] = {
    group_row("import", "Import existing agent configs into the working copy"),
    {"import telegraf", E::LocalStage, "Turn a Telegraf config directory into layers",
     args_of<define_telegraf, extract_telegraf>, body<run_import_telegraf>},
    {"import vector", E::LocalStage, "Turn a Vector config file or config directory into layers",
     args_of<define_vector, extract_vector>, body<run_import_vector>},
};

}  // namespace

std::span<const CommandRow> import_commands() { return kRows; }

}  // namespace qm
