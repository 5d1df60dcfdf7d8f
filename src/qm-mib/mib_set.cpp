#include "qm-mib/mib_set.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "qm-core/text.h"
#include "qm-core/unicode.h"

namespace qm {
namespace {

// Deeper parent chains are left unresolved: no real MIB comes near it, and
// it bounds the recursion whatever the input.
constexpr int kMaxDepth = 64;

constexpr std::string_view kTerminators[] = {
    "SYNTAX",       "ACCESS",       "STATUS",       "DEFVAL",   "MODULE",    "DESCRIPTION", "MAX-ACCESS",
    "MIN-ACCESS",   "ENTERPRISE",   "UNITS",        "INDEX",    "REFERENCE", "VARIABLES",   "DISPLAY-HINT",
    "LAST-UPDATED", "ORGANIZATION", "CONTACT-INFO", "AUGMENTS", "REVISION",  "OBJECTS",     "NOTIFICATIONS",
};

bool is_terminator(const MibToken& token) {
  if (token.kind != MibTokenKind::Word) return false;
  for (std::string_view t : kTerminators) {
    if (token.text == t) return true;
  }
  return false;
}

void append_sub_ids(std::string& oid, const std::vector<uint32_t>& sub_ids) {
  char digits[16];
  for (uint32_t id : sub_ids) {
    if (!oid.empty()) oid += '.';
    auto res = std::to_chars(digits, digits + sizeof digits, id);
    oid.append(digits, res.ptr);
  }
}

// Resolution over the definitions of one call, with every result kept:
// the memo of a defined name is kept by the index of the definition that
// the name stands for (its last one), other names by name.
class Resolver {
 public:
  explicit Resolver(const std::vector<MibDefinition>& definitions)
      : definitions_(definitions), memo_(definitions.size()) {
    by_name_.reserve(definitions.size());
    for (size_t i = 0; i < definitions.size(); ++i) by_name_[definitions[i].name] = i;
  }

  const MibDefinition* definition(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &definitions_[it->second];
  }

  // The OID of a name, or nothing.
  const std::optional<std::string>& resolve(std::string_view name, int depth) {
    auto it = by_name_.find(name);
    if (it != by_name_.end()) return resolve_index(it->second, depth);
    auto [other, inserted] = other_memo_.try_emplace(name);
    if (inserted) {
      if (auto root = mib_root_oid(name)) other->second = std::string(*root);
    }
    return other->second;
  }

 private:
  struct Memo {
    bool done = false;
    std::optional<std::string> oid;
  };

  const std::optional<std::string>& resolve_index(size_t index, int depth) {
    if (memo_[index].done) return memo_[index].oid;
    std::optional<std::string> result = resolve_definition(definitions_[index], depth);
    // The vector never grows, so the entry stays where it is.
    memo_[index].done = true;
    memo_[index].oid = std::move(result);
    return memo_[index].oid;
  }

  std::optional<std::string> resolve_definition(const MibDefinition& def, int depth) {
    if (def.oversized_sub_id) return std::nullopt;
    std::string oid;
    if (def.parent) {
      if (depth >= kMaxDepth) return std::nullopt;
      const auto& parent = resolve(*def.parent, depth + 1);
      if (!parent) return std::nullopt;
      oid.reserve(parent->size() + 4 * def.sub_ids.size());
      oid = *parent;
    }
    append_sub_ids(oid, def.sub_ids);
    return oid;
  }

  const std::vector<MibDefinition>& definitions_;
  std::vector<Memo> memo_;
  std::unordered_map<std::string_view, size_t> by_name_;
  // Roots and names no file defines; unordered_map keeps references to its
  // values valid across insertions.
  std::unordered_map<std::string_view, std::optional<std::string>> other_memo_;
};

std::optional<std::string> clause_text(std::span<const MibToken> body, std::string_view keyword) {
  auto clause = find_mib_clause(body, keyword);
  if (!clause || clause->empty() || clause->front().kind != MibTokenKind::Text) return std::nullopt;
  return std::string(clause->front().text);
}

std::optional<std::string> access_of(std::span<const MibToken> body) {
  auto clause = find_mib_clause(body, "MAX-ACCESS");
  if (!clause) clause = find_mib_clause(body, "ACCESS");
  if (!clause || clause->empty() || clause->front().kind != MibTokenKind::Word) return std::nullopt;
  return std::string(clause->front().text);
}

// The text split at runs of white space and joined by single spaces.
// Descriptions are most of a MIB's bytes, so this is one pass that copies
// ASCII byte by byte and decodes only the rest.
std::string collapse_white_space(std::string_view text) {
  std::string out(text.size(), '\0');
  char* const begin = out.data();
  char* w = begin;
  bool pending_space = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
        pending_space = w != begin;
      } else {
        if (pending_space) *w++ = ' ';
        pending_space = false;
        *w++ = c;
      }
      ++pos;
      continue;
    }
    Utf8Char ch = decode_utf8(text, pos);
    if (is_unicode_white_space(ch.value)) {
      pending_space = w != begin;
    } else {
      if (pending_space) *w++ = ' ';
      pending_space = false;
      std::memcpy(w, text.data() + pos, ch.length);
      w += ch.length;
    }
    pos += ch.length;
  }
  out.resize(static_cast<size_t>(w - begin));
  return out;
}

std::vector<std::string> clause_names(std::span<const MibToken> body, std::string_view keyword) {
  auto clause = find_mib_clause(body, keyword);
  return clause ? collect_clause_names(*clause) : std::vector<std::string>{};
}

MibNodeKind kind_of(std::string_view macro, const MibObject& object, bool augments) {
  if (macro == "OBJECT-TYPE") {
    if (object.syntax && object.syntax->starts_with("SEQUENCE OF")) return MibNodeKind::Table;
    if (!object.index.empty() || augments) return MibNodeKind::Row;
    return MibNodeKind::Scalar;
  }
  if (macro == "NOTIFICATION-TYPE" || macro == "TRAP-TYPE") return MibNodeKind::Notification;
  if (macro == "OBJECT-GROUP" || macro == "NOTIFICATION-GROUP" || macro == "MODULE-COMPLIANCE" ||
      macro == "AGENT-CAPABILITIES") {
    return MibNodeKind::Conformance;
  }
  return MibNodeKind::Node;
}

// Insertion-ordered name-to-name map, a later entry replacing the value of
// an earlier one in place.
class AugmentsTable {
 public:
  void set(std::string_view name, std::string_view target) {
    auto [it, inserted] = position_.try_emplace(name, entries_.size());
    if (inserted) {
      entries_.emplace_back(name, target);
    } else {
      entries_[it->second].second = target;
    }
  }
  const std::vector<std::pair<std::string_view, std::string_view>>& entries() const { return entries_; }

 private:
  std::unordered_map<std::string_view, size_t> position_;
  std::vector<std::pair<std::string_view, std::string_view>> entries_;
};

// `parents` holds the parent name of each object, in the same order.
void assign_rows_and_columns(std::vector<MibObject>& objects,
                             const std::vector<std::optional<std::string_view>>& parents,
                             const AugmentsTable& augments) {
  // Keyed by views of names that outlive the call: the objects' own, or
  // the file texts'.
  std::unordered_map<std::string_view, std::vector<std::string>> row_index;
  for (const auto& object : objects) {
    if (object.kind == MibNodeKind::Row) row_index[object.name] = object.index;
  }
  for (const auto& [name, target] : augments.entries()) {
    auto it = row_index.find(target);
    std::vector<std::string> inherited = it == row_index.end() ? std::vector<std::string>{} : it->second;
    row_index[name] = std::move(inherited);
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    MibObject& object = objects[i];
    if (object.kind == MibNodeKind::Scalar && parents[i] && row_index.contains(*parents[i])) {
      object.kind = MibNodeKind::Column;
    } else if (object.kind == MibNodeKind::Row) {
      auto it = row_index.find(object.name);
      object.index = it == row_index.end() ? std::vector<std::string>{} : it->second;
    }
  }
}

// Puts objects[order[k]] at position k, moving each object once, in place.
void apply_order(std::vector<MibObject>& objects, const std::vector<size_t>& order) {
  std::vector<bool> placed(objects.size(), false);
  for (size_t start = 0; start < objects.size(); ++start) {
    if (placed[start]) continue;
    placed[start] = true;
    if (order[start] == start) continue;
    MibObject held = std::move(objects[start]);
    size_t k = start;
    for (;;) {
      size_t from = order[k];
      if (from == start) {
        objects[k] = std::move(held);
        break;
      }
      objects[k] = std::move(objects[from]);
      placed[from] = true;
      k = from;
    }
  }
}

// The numbers of an OID, for sorting.
std::vector<uint64_t> oid_numbers(std::string_view oid) {
  std::vector<uint64_t> numbers;
  size_t start = 0;
  while (start <= oid.size()) {
    size_t dot = oid.find('.', start);
    if (dot == std::string_view::npos) dot = oid.size();
    std::string_view piece = oid.substr(start, dot - start);
    uint64_t value = 0;
    auto res = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (!piece.empty() && res.ec == std::errc() && res.ptr == piece.data() + piece.size()) numbers.push_back(value);
    start = dot + 1;
  }
  return numbers;
}

bool numbers_then_name_less(const std::vector<uint64_t>& a_numbers, const MibObject& a,
                            const std::vector<uint64_t>& b_numbers, const MibObject& b) {
  if (a_numbers != b_numbers) {
    return std::lexicographical_compare(a_numbers.begin(), a_numbers.end(), b_numbers.begin(), b_numbers.end());
  }
  return a.name < b.name;
}

}  // namespace

std::string_view mib_kind_name(MibNodeKind kind) {
  switch (kind) {
    case MibNodeKind::Node:
      return "node";
    case MibNodeKind::Scalar:
      return "scalar";
    case MibNodeKind::Table:
      return "table";
    case MibNodeKind::Row:
      return "row";
    case MibNodeKind::Column:
      return "column";
    case MibNodeKind::Notification:
      return "notification";
    case MibNodeKind::Conformance:
      return "conformance";
  }
  return "node";
}

std::optional<std::span<const MibToken>> find_mib_clause(std::span<const MibToken> body, std::string_view keyword) {
  size_t start = 0;
  while (start < body.size() && !body[start].is_word(keyword)) ++start;
  if (start == body.size()) return std::nullopt;
  ++start;
  if (start == body.size()) return body.subspan(start, 0);
  int depth = 0;
  const MibToken& first = body[start];
  if (first.is_symbol("(") || first.is_symbol("{")) depth = 1;
  if (first.is_symbol(")") || first.is_symbol("}")) depth = -1;
  size_t end = start + 1;
  for (; end < body.size(); ++end) {
    const MibToken& token = body[end];
    if (depth == 0 && is_terminator(token)) break;
    if (token.is_symbol("(") || token.is_symbol("{")) ++depth;
    if (token.is_symbol(")") || token.is_symbol("}")) --depth;
  }
  return body.subspan(start, end - start);
}

std::vector<std::string> collect_clause_names(std::span<const MibToken> tokens) {
  std::vector<std::string> names;
  for (const auto& token : tokens) {
    if (token.kind == MibTokenKind::Word && token.text != "IMPLIED") names.emplace_back(token.text);
  }
  return names;
}

std::string mib_clause_text(std::span<const MibToken> tokens) {
  std::string out;
  for (const auto& token : tokens) {
    std::string piece(token.text);
    if (token.kind == MibTokenKind::Text) piece = "\"" + piece + "\"";
    bool space =
        !out.empty() && !out.ends_with("(") && !out.ends_with("..") && piece != ".." && piece != ")" && piece != ",";
    if (space && piece == "(") {
      // No space between a lowercase name and its number: up(1).
      size_t last_space = out.rfind(' ');
      size_t last_piece = last_space == std::string::npos ? 0 : last_space + 1;
      if (last_piece < out.size() && out[last_piece] >= 'a' && out[last_piece] <= 'z') space = false;
    }
    if (space) out += ' ';
    out += piece;
  }
  return out;
}

bool mib_oid_at_or_below(std::string_view oid, std::string_view base) {
  return oid.starts_with(base) && (oid.size() == base.size() || oid[base.size()] == '.');
}

bool compare_mib_objects(const MibObject& a, const MibObject& b) {
  return numbers_then_name_less(oid_numbers(a.oid), a, oid_numbers(b.oid), b);
}

MibSet parse_mib_module(std::span<const MibFile> files, const MibReadOptions& options) {
  MibSet set;
  std::vector<MibDefinition> definitions;
  for (const auto& file : files) {
    MibFileDefinitions read = parse_mib_text(file.label, file.text);
    set.modules.insert(set.modules.end(), read.modules.begin(), read.modules.end());
    definitions.insert(definitions.end(), std::make_move_iterator(read.definitions.begin()),
                       std::make_move_iterator(read.definitions.end()));
  }

  Resolver resolver(definitions);
  std::vector<MibObject>& objects = set.objects;
  std::vector<std::optional<std::string_view>> parents;
  objects.reserve(definitions.size());
  parents.reserve(definitions.size());
  AugmentsTable augments;
  for (const auto& def : definitions) {
    const std::optional<std::string>& oid = resolver.resolve(def.name, 0);
    if (!oid) {
      const MibDefinition* named = resolver.definition(def.name);
      MibUnresolved entry{std::string(def.name), std::string(def.module), std::string(def.parent.value_or("")), {}};
      if (named->oversized_sub_id) entry.oversized_sub_id = std::string(*named->oversized_sub_id);
      set.unresolved.push_back(std::move(entry));
      continue;
    }
    std::span<const MibToken> body(def.body);
    MibObject object;
    object.name = def.name;
    object.module = def.module;
    object.oid = *oid;
    if (auto syntax = find_mib_clause(body, "SYNTAX")) object.syntax = mib_clause_text(*syntax);
    object.access = access_of(body);
    object.units = clause_text(body, "UNITS");
    if (options.descriptions) {
      if (auto description = clause_text(body, "DESCRIPTION")) object.description = collapse_white_space(*description);
    }
    object.index = clause_names(body, "INDEX");
    // The first name the row augments, viewed in the file text.
    std::optional<std::string_view> augmented;
    if (auto clause = find_mib_clause(body, "AUGMENTS")) {
      for (const auto& token : *clause) {
        if (token.kind == MibTokenKind::Word && token.text != "IMPLIED") {
          augmented = token.text;
          break;
        }
      }
    }
    object.kind = kind_of(def.macro_name, object, augmented.has_value());
    if (augmented) augments.set(def.name, *augmented);
    objects.push_back(std::move(object));
    parents.push_back(def.parent);
  }
  assign_rows_and_columns(objects, parents, augments);

  // Sort once on precomputed OID numbers rather than splitting texts in
  // every comparison.
  std::vector<std::pair<std::vector<uint64_t>, size_t>> keys;
  keys.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) keys.emplace_back(oid_numbers(objects[i].oid), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    return numbers_then_name_less(a.first, objects[a.second], b.first, objects[b.second]);
  });
  std::vector<size_t> order;
  order.reserve(keys.size());
  for (const auto& key : keys) order.push_back(key.second);
  apply_order(objects, order);
  return set;
}

}  // namespace qm
