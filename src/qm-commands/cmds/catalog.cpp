#include "qm-commands/cmds/catalog.h"

#include <array>

#include <fmt/format.h>

#include "qm-commands/api.h"
#include "qm-commands/cli_values.h"
#include "qm-commands/cmds/catalog_fetch.h"
#include "qm-commands/output.h"

namespace qm {
namespace {

std::string kind_text(AgentKind kind) { return agent_kind_value_names()[static_cast<size_t>(kind)]; }

// /api/v1/catalog/{kind}/{version}/plugins, the version the given one or the newest bundle's.
Result<std::string> plugins_path(CommandContext& ctx, AgentKind kind, const std::optional<std::string>& given) {
  std::string version;
  if (given) {
    version = *given;
  } else {
    QM_TRY_ASSIGN(version, find_latest_catalog_bundle(ctx, kind));
  }
  return fmt::format("/api/v1/catalog/{}/{}/plugins", kind_text(kind), encode_component(version));
}

// The members shown after the plain fields, each in its own form.
bool is_section_member(const std::string& key) {
  return key == "options" || key == "schema" || key == "sample" || key == "docs";
}

std::string plain_text(const Json& value) { return value.is_string() ? value.get<std::string>() : pretty_json(value); }

}  // namespace

Status run_catalog_search(const catalog_cmd::Search& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string path, plugins_path(ctx, args.kind, args.version));
  QM_TRY_ASSIGN(Json answer, api_get(ctx, path_with_query(path, {{"query", args.query}})));
  if (ctx.json) return print_json(ctx, answer);
  static constexpr std::array<ColumnSpec, 3> kColumns = {ColumnSpec{"PLUGIN", "name"}, ColumnSpec{"SECTION", "section"},
                                                         ColumnSpec{"DESCRIPTION", "description"}};
  const Json* items = json_member(answer, "items");
  return print_text(ctx, table_from_items(items ? *items : Json::array(), kColumns));
}

Status run_catalog_show(const catalog_cmd::Show& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::string path, plugins_path(ctx, args.kind, args.version));
  QM_TRY_ASSIGN(Json answer, api_get(ctx, path + "/" + encode_component(args.plugin)));
  if (ctx.json) return print_json(ctx, answer);
  std::vector<std::string> labels;
  FieldPairs fields;
  if (answer.is_object()) {
    for (const auto& [key, value] : answer.items()) {
      if (is_section_member(key)) continue;
      std::string label = key;
      std::replace(label.begin(), label.end(), '_', ' ');
      labels.push_back(label);
    }
    size_t i = 0;
    for (const auto& [key, value] : answer.items()) {
      if (is_section_member(key)) continue;
      fields.emplace_back(labels[i++], key.ends_with("_at") ? time_cell(answer, key) : value_text(value));
    }
  }
  std::string out = format_fields(fields);
  if (const Json* options = json_member(answer, "options")) {
    static constexpr std::array<ColumnSpec, 4> kOptions = {ColumnSpec{"OPTION", "name"}, ColumnSpec{"TYPE", "type"},
                                                           ColumnSpec{"DEFAULT", "default"},
                                                           ColumnSpec{"DESCRIPTION", "description"}};
    out += "\n" + table_from_items(*options, kOptions);
  }
  for (const char* section : {"schema", "sample", "docs"}) {
    const Json* value = json_member(answer, section);
    if (!value || value->is_null()) continue;
    std::string text = plain_text(*value);
    out += fmt::format("\n{}:\n{}{}", section, text, text.ends_with('\n') ? "" : "\n");
  }
  return print_text(ctx, out);
}

}  // namespace qm
