#include "qm-mib/snmp_input.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace qm {
namespace {

bool is_hidden_access(const MibObject& object) {
  return object.access == "not-accessible" || object.access == "accessible-for-notify";
}

// The syntax text up to the first space or "(".
std::string_view syntax_word(const MibObject& object) {
  if (!object.syntax) return {};
  std::string_view text = *object.syntax;
  return text.substr(0, text.find_first_of(" ("));
}

// A comment is one line whatever a MIB's texts hold: line breaks and other
// controls, which TOML does not allow in a comment and which would let a
// UNITS text start a new table, become spaces.
std::string comment_safe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) c = ' ';
  }
  return out;
}

void emit_snmp_fields(std::string& out, std::string_view header, const MibObject& object, bool is_scalar,
                      bool is_column) {
  out += header;
  out += '\n';
  out += "name = " + json_quote(object.name) + "\n";
  out += "oid = " + json_quote(is_scalar ? object.oid.text() + ".0" : object.oid.text()) + "\n";
  std::string_view word = syntax_word(object);
  if (is_column && (word == "DisplayString" || word == "SnmpAdminString")) out += "is_tag = true\n";
  if (word == "MacAddress" || word == "PhysAddress") out += "conversion = \"hwaddr\"\n";
  if (word == "IpAddress") out += "conversion = \"ipaddr\"\n";
  std::vector<std::string> parts;
  if (object.syntax && !object.syntax->empty()) parts.push_back(comment_safe(*object.syntax));
  if (object.units) parts.push_back("units: " + comment_safe(*object.units));
  if (!parts.empty()) out += "# " + fmt::format("{}", fmt::join(parts, "; ")) + "\n";
  out += '\n';
}

// The first table in object order at or above an OID.
const MibObject* table_above(const MibSet& set, const MibObject& object) {
  for (const auto& candidate : set.objects) {
    if (candidate.kind == MibNodeKind::Table && object.oid.at_or_below(candidate.oid)) return &candidate;
  }
  return nullptr;
}

// Table name to column filter (empty: every column), in byte order of names.
using TableMap = std::map<std::string, std::set<std::string>>;

}  // namespace

void append_json_escaped_byte(std::string& out, unsigned char b, bool escape_del) {
  switch (b) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      if (b < 0x20 || (escape_del && b == 0x7F)) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      } else {
        out += static_cast<char>(b);
      }
  }
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) append_json_escaped_byte(out, static_cast<unsigned char>(c), true);
  out += '"';
  return out;
}

SnmpInputResult render_snmp_input(const MibSet& set, const std::vector<std::string>& names, std::string_view instance) {
  std::unordered_map<std::string_view, const MibObject*> by_name;
  for (const auto& object : set.objects) by_name[object.name] = &object;
  std::vector<std::string> unknown;
  for (const auto& name : names) {
    if (!by_name.contains(name)) unknown.push_back(name);
  }
  if (!unknown.empty()) return unknown;

  std::vector<const MibObject*> scalars;
  TableMap tables;
  auto whole_table = [&](const MibObject& table) { tables[table.name].clear(); };
  for (const auto& name : names) {
    const MibObject& object = *by_name.at(name);
    switch (object.kind) {
      case MibNodeKind::Scalar:
        scalars.push_back(&object);
        break;
      case MibNodeKind::Table:
        whole_table(object);
        break;
      case MibNodeKind::Row:
        if (const MibObject* table = table_above(set, object)) whole_table(*table);
        break;
      case MibNodeKind::Column:
        if (const MibObject* table = table_above(set, object)) tables[table->name].insert(object.name);
        break;
      case MibNodeKind::Node:
        for (const auto& below : set.objects) {
          if (!below.oid.at_or_below(object.oid)) continue;
          if (below.kind == MibNodeKind::Table) whole_table(below);
          if (below.kind == MibNodeKind::Scalar && !is_hidden_access(below)) scalars.push_back(&below);
        }
        break;
      case MibNodeKind::Notification:
      case MibNodeKind::Conformance:
        break;
    }
  }

  const std::string key = json_quote(instance);
  const std::string field_header = "[[spec.instances." + key + ".options.field]]";
  const std::string table_header = "[[spec.instances." + key + ".options.table]]";
  const std::string column_header = "[[spec.instances." + key + ".options.table.field]]";
  std::string out;
  std::unordered_set<std::string_view> emitted;
  for (const MibObject* scalar : scalars) {
    if (emitted.insert(scalar->name).second) emit_snmp_fields(out, field_header, *scalar, true, false);
  }
  for (const auto& [name, filter] : tables) {
    const MibObject& table = *by_name.at(name);
    out += table_header + "\n";
    out += "name = " + json_quote(table.name) + "\n";
    out += "oid = " + json_quote(table.oid.text()) + "\n";
    out += "index_as_tag = true\n\n";
    // Two modules may define the same columns (IF-MIB and RFC1213-MIB both
    // define ifTable's): like scalars, a column name is written once, the
    // first in object order.
    std::unordered_set<std::string_view> columns;
    for (const auto& column : set.objects) {
      if (column.kind != MibNodeKind::Column || !column.oid.at_or_below(table.oid)) continue;
      if (is_hidden_access(column)) continue;
      if (!filter.empty() && !filter.contains(column.name)) continue;
      if (columns.insert(column.name).second) emit_snmp_fields(out, column_header, column, false, true);
    }
  }
  return out;
}

}  // namespace qm
