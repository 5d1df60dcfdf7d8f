#include "qm-commands/cmds/mib.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "qm-commands/command_inputs.h"
#include "qm-core/file.h"
#include "qm-core/text.h"
#include "qm-mib/snmp_input.h"

namespace qm {
namespace {

const std::vector<std::string> kMibHeaders = {"NAME", "OID", "KIND", "SYNTAX", "ACCESS", "UNITS"};

// Where the first byte above ASCII is (the size when there is none), eight
// bytes at a time: most MIB files are ASCII throughout.
size_t ascii_prefix(std::string_view bytes) {
  size_t pos = 0;
  for (; pos + 8 <= bytes.size(); pos += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + pos, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

// MIB files from vendors are not always UTF-8: ill-formed bytes become
// U+FFFD rather than failing the file.
std::string utf8_or_replaced(std::string bytes) {
  if (is_valid_utf8(std::string_view(bytes).substr(ascii_prefix(bytes)))) return bytes;
  return lossy_utf8(bytes);
}

Error unknown_objects_error(const std::vector<std::string>& names) {
  return usage_error(fmt::format("unknown object(s): {}", fmt::join(names, ", ")));
}

std::string unresolved_warning(const MibUnresolved& entry) {
  if (entry.oversized_sub_id) {
    return fmt::format("unresolved: {} ({}) has the sub-identifier {}, which does not fit 32 bits", entry.name,
                       entry.module, *entry.oversized_sub_id);
  }
  return fmt::format("unresolved: {} ({}) is under {}, which no given file defines", entry.name, entry.module,
                     entry.parent);
}

Result<std::vector<MibFile>> read_mib_files(const MibArgs& args, const CommandContext& ctx) {
  std::vector<MibFile> files;
  files.reserve(args.files.size());
  for (const auto& file : args.files) {
    std::filesystem::path path = ctx.start_dir / file;
    auto bytes = read_file(path);
    if (!bytes.ok()) return mib_file_context(path, bytes.error());
    files.push_back({file.string(), utf8_or_replaced(std::move(*bytes))});
  }
  return files;
}

}  // namespace

Error mib_file_context(const std::filesystem::path& path, const Error& io_error) {
  return io_error_with_path(path, io_error);
}

MibSelection select_mib_objects(const MibSet& set, const std::vector<std::string>& names) {
  std::unordered_map<std::string_view, const MibObject*> first_by_name;
  for (const auto& object : set.objects) first_by_name.try_emplace(object.name, &object);
  std::vector<std::string> unknown;
  std::vector<const MibObject*> named;
  for (const auto& name : names) {
    auto it = first_by_name.find(name);
    if (it == first_by_name.end()) {
      unknown.push_back(name);
    } else {
      named.push_back(it->second);
    }
  }
  if (!unknown.empty()) return unknown;
  std::vector<const MibObject*> selection;
  for (const auto& object : set.objects) {
    bool chosen = names.empty();
    for (const MibObject* top : named) {
      if (chosen) break;
      chosen = object.oid.at_or_below(top->oid);
    }
    if (chosen) selection.push_back(&object);
  }
  return selection;
}

std::vector<TableRow> mib_object_rows(const std::vector<const MibObject*>& objects) {
  std::vector<TableRow> rows;
  rows.reserve(objects.size());
  for (const MibObject* object : objects) {
    rows.push_back({object->name, object->oid.text(), std::string(mib_kind_name(object->kind)),
                    object->syntax.value_or(""), object->access.value_or(""), object->units.value_or("")});
  }
  return rows;
}

Json mib_object_to_value(const MibObject& object) {
  Json value = {{"name", object.name},
                {"module", object.module},
                {"oid", object.oid.text()},
                {"kind", std::string(mib_kind_name(object.kind))}};
  if (object.syntax) value["syntax"] = *object.syntax;
  if (object.access) value["access"] = *object.access;
  if (object.units) value["units"] = *object.units;
  if (!object.index.empty()) value["index"] = object.index;
  if (object.description) value["description"] = *object.description;
  return value;
}

Json mib_unresolved_to_value(const MibUnresolved& entry) {
  return {{"name", entry.name}, {"module", entry.module}, {"parent", entry.parent}};
}

Status run_mib(const MibArgs& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(std::vector<MibFile> files, read_mib_files(args, ctx));
  // Only the JSON document shows descriptions.
  const MibSet set = parse_mib_module(files, MibReadOptions{.descriptions = ctx.json});

  MibSelection selected = select_mib_objects(set, args.objects);
  if (auto* unknown = std::get_if<std::vector<std::string>>(&selected)) return unknown_objects_error(*unknown);
  const auto& selection = std::get<std::vector<const MibObject*>>(selected);

  std::string telegraf;
  if (args.telegraf) {
    if (args.objects.empty()) return usage_error("--telegraf needs --object NAME");
    SnmpInputResult rendered = render_snmp_input(set, args.objects, args.instance);
    if (auto* unknown = std::get_if<std::vector<std::string>>(&rendered)) return unknown_objects_error(*unknown);
    telegraf = std::move(std::get<std::string>(rendered));
  }

  for (const auto& entry : set.unresolved) print_err_line(ctx, unresolved_warning(entry));

  if (ctx.json) {
    Json objects = Json::array();
    for (const MibObject* object : selection) objects.push_back(mib_object_to_value(*object));
    Json unresolved = Json::array();
    for (const auto& entry : set.unresolved) unresolved.push_back(mib_unresolved_to_value(entry));
    Json document = {{"modules", set.modules}, {"objects", std::move(objects)}, {"unresolved", std::move(unresolved)}};
    if (args.telegraf) document["telegraf"] = std::move(telegraf);
    return print_json(ctx, document);
  }
  if (args.telegraf) return print_content(ctx, telegraf);
  // The table engine has made every cell safe for a terminal already; the
  // text need not be scanned and copied once more on its way out.
  return print_content(ctx, render_table(kMibHeaders, mib_object_rows(selection)));
}

}  // namespace qm
