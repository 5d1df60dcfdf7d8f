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

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes is below `n` (n at most 0x80).
constexpr uint64_t any_byte_below(uint64_t word, uint64_t n) { return (word - kOnes * n) & ~word & kHighs; }
constexpr uint64_t any_byte_is(uint64_t word, uint64_t b) { return any_byte_below(word ^ (kOnes * b), 1); }

// A control, a quote, a backslash or a byte above ASCII among eight.
constexpr bool needs_attention(uint64_t word) {
  return ((word & kHighs) | any_byte_below(word, 0x20) | any_byte_is(word, '"') | any_byte_is(word, '\\')) != 0;
}

// The JSON text of a string as the JSON library writes it (UTF-8 kept,
// controls escaped, \u with lowercase hex). The texts of a set are valid
// UTF-8 (files are decoded with replacement); anything else is handed to
// the library so that its replacement rule holds.
void append_json_string(std::string& out, std::string_view text) {
  const size_t start = out.size();
  bool above_ascii = false;
  out += '"';
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time past those that are copied as they are.
    while (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (needs_attention(word)) break;
      i += 8;
    }
    if (i == text.size()) break;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      above_ascii = true;
      continue;
    }
    if (b >= 0x20 && b != '"' && b != '\\') continue;
    out.append(text.substr(copied, i - copied));
    copied = i + 1;
    append_json_escaped_byte(out, b, false);
  }
  out.append(text.substr(copied));
  out += '"';
  if (above_ascii && !is_valid_utf8(text)) {
    out.resize(start);
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// The members of one object, in key order, as the library's two-space
// indented form writes them inside an array at depth one.
class MemberWriter {
 public:
  explicit MemberWriter(std::string& out) : out_(out) { out_ += "    {\n"; }
  ~MemberWriter() { out_ += "\n    }"; }
  MemberWriter(const MemberWriter&) = delete;
  MemberWriter& operator=(const MemberWriter&) = delete;

  void text(std::string_view key, std::string_view value) {
    open(key);
    append_json_string(out_, value);
  }
  void texts(std::string_view key, const std::vector<std::string>& values) {
    open(key);
    out_ += "[\n";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ",\n";
      out_ += "        ";
      append_json_string(out_, values[i]);
    }
    out_ += "\n      ]";
  }

 private:
  void open(std::string_view key) {
    if (!first_) out_ += ",\n";
    first_ = false;
    out_ += "      ";
    append_json_string(out_, key);
    out_ += ": ";
  }
  std::string& out_;
  bool first_ = true;
};

// A top-level member holding an array, each item written by `item`.
template <typename Items, typename Item>
void append_array_member(std::string& out, std::string_view key, const Items& items, Item item) {
  out += "  ";
  append_json_string(out, key);
  out += ": ";
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  bool first = true;
  for (const auto& element : items) {
    if (!first) out += ",\n";
    first = false;
    item(element);
  }
  out += "\n  ]";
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
    auto bytes = read_file(path, FileKind::MibModule);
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

// Written straight to text rather than through a document tree: the tree
// of every object and description cost more than reading the modules.
std::string mib_json_document(const MibSet& set, const std::vector<const MibObject*>& selection,
                              const std::string* telegraf) {
  // Grown once: the texts and about 200 bytes of keys and layout an object.
  size_t size = 64 + (telegraf ? telegraf->size() : 0) + 64 * (set.modules.size() + set.unresolved.size());
  for (const MibObject* object : selection) size += 200 + object->description.value_or("").size();
  std::string out;
  out.reserve(size);
  out += "{\n";
  append_array_member(out, "modules", set.modules, [&](const std::string& module) {
    out += "    ";
    append_json_string(out, module);
  });
  out += ",\n";
  append_array_member(out, "objects", selection, [&](const MibObject* object) {
    MemberWriter members(out);
    if (object->access) members.text("access", *object->access);
    if (object->description) members.text("description", *object->description);
    if (!object->index.empty()) members.texts("index", object->index);
    members.text("kind", mib_kind_name(object->kind));
    members.text("module", object->module);
    members.text("name", object->name);
    members.text("oid", object->oid.text());
    if (object->syntax) members.text("syntax", *object->syntax);
    if (object->units) members.text("units", *object->units);
  });
  out += ",\n";
  if (telegraf) {
    out += "  \"telegraf\": ";
    append_json_string(out, *telegraf);
    out += ",\n";
  }
  append_array_member(out, "unresolved", set.unresolved, [&](const MibUnresolved& entry) {
    MemberWriter members(out);
    members.text("module", entry.module);
    members.text("name", entry.name);
    members.text("parent", entry.parent);
  });
  out += "\n}\n";
  return out;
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

  if (ctx.json) return ctx.out->write_all(mib_json_document(set, selection, args.telegraf ? &telegraf : nullptr));
  if (args.telegraf) return print_content(ctx, telegraf);
  // The table engine has made every cell safe for a terminal already; the
  // text need not be scanned and copied once more on its way out.
  return print_content(ctx, render_table(kMibHeaders, mib_object_rows(selection)));
}

}  // namespace qm
