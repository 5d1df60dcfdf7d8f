#include "quillctl/context_commands.h"

#include <fmt/format.h>

#include "qm-commands/output.h"
#include "quillctl/config.h"

namespace qm {

Status run_context_list(CommandContext& ctx) {
  QM_TRY_ASSIGN(Config config, load_config(ctx.config_path));
  if (ctx.json) {
    Json list = Json::array();
    for (auto& object : context_list_json(config)) list.push_back(std::move(object));
    return ctx.out->write_all(pretty_json(list) + "\n");
  }
  return ctx.out->write_all(render_table({"CURRENT", "NAME", "SERVER"}, context_list_rows(config)));
}

Status run_context_use(const context_cmd::Use& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(Config config, load_config(ctx.config_path));
  if (!config.contexts.count(args.name)) return Error::msg(fmt::format("no context {}", args.name));
  config.current = args.name;
  QM_TRY(save_config(config, ctx.config_path));
  return ctx.out->write_all(terminal_safe_text(fmt::format("using context {}\n", args.name)));
}

}  // namespace qm
