#include "qm-mib/mib_set.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "qm-core/text.h"
#include "qm-core/unicode.h"

namespace qm {

// Node 0 is the empty OID; every other node is one sub-identifier under its
// parent. Nodes are only added while a set is read; `number_in_order` then
// gives each its place in OID order and the span of its subtree.
class MibOidTree {
 public:
  MibOidTree() : nodes_(1) {}

  uint32_t child(uint32_t parent, uint32_t number) {
    auto [it, inserted] = children_.try_emplace((uint64_t{parent} << 32) | number, 0);
    if (inserted) {
      it->second = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back({parent, number});
    }
    return it->second;
  }

  // The node of a dotted text of numbers under `from`.
  uint32_t path(uint32_t from, std::string_view dotted) {
    uint32_t node = from;
    size_t start = 0;
    while (start < dotted.size()) {
      size_t dot = std::min(dotted.find('.', start), dotted.size());
      uint32_t number = 0;
      std::from_chars(dotted.data() + start, dotted.data() + dot, number);
      node = child(node, number);
      start = dot + 1;
    }
    return node;
  }

  // Preorder over children sorted by number is numeric OID order with a
  // prefix first.
  void number_in_order() {
    const size_t count = nodes_.size();
    std::vector<uint32_t> offsets(count + 1, 0);
    for (size_t i = 1; i < count; ++i) ++offsets[nodes_[i].parent + 1];
    for (size_t i = 0; i < count; ++i) offsets[i + 1] += offsets[i];
    std::vector<uint32_t> children(count > 0 ? count - 1 : 0);
    std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
    for (size_t i = 1; i < count; ++i) children[fill[nodes_[i].parent]++] = static_cast<uint32_t>(i);
    for (size_t i = 0; i < count; ++i) {
      std::sort(children.begin() + offsets[i], children.begin() + offsets[i + 1],
                [&](uint32_t a, uint32_t b) { return nodes_[a].number < nodes_[b].number; });
    }
    // Iterative, whatever the depth: (node, next child position).
    std::vector<std::pair<uint32_t, uint32_t>> stack = {{0, offsets[0]}};
    uint32_t next = 0;
    nodes_[0].first = next++;
    while (!stack.empty()) {
      auto& [node, pos] = stack.back();
      if (pos == offsets[node + 1]) {
        nodes_[node].last = next - 1;
        stack.pop_back();
        continue;
      }
      uint32_t child_node = children[pos++];
      nodes_[child_node].first = next++;
      stack.emplace_back(child_node, offsets[child_node]);
    }
  }

  std::string text(uint32_t node) const {
    std::vector<uint32_t> numbers;
    for (; node != 0; node = nodes_[node].parent) numbers.push_back(nodes_[node].number);
    std::string out;
    out.reserve(numbers.size() * 4);
    char digits[16];
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
      if (!out.empty()) out += '.';
      auto res = std::to_chars(digits, digits + sizeof digits, *it);
      out.append(digits, res.ptr);
    }
    return out;
  }

  bool at_or_below(uint32_t node, uint32_t base) const {
    if (base == 0) return node == 0;
    return nodes_[base].first <= nodes_[node].first && nodes_[node].first <= nodes_[base].last;
  }

  uint32_t order(uint32_t node) const { return nodes_[node].first; }

 private:
  struct Node {
    uint32_t parent = 0;
    uint32_t number = 0;
    uint32_t first = 0;  // place in OID order
    uint32_t last = 0;   // the last place of the subtree
  };
  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, uint32_t> children_;
};

std::string MibOid::text() const { return tree_ ? tree_->text(node_) : std::string(); }

bool MibOid::at_or_below(const MibOid& base) const {
  if (tree_ && tree_ == base.tree_) return tree_->at_or_below(node_, base.node_);
  return mib_oid_at_or_below(text(), base.text());
}

std::optional<bool> MibOid::before(const MibOid& other) const {
  if (!tree_ || tree_ != other.tree_) return std::nullopt;
  return tree_->order(node_) < tree_->order(other.node_);
}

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

// Resolution over the definitions of one call, with every result kept:
// the memo of a defined name is kept by the index of the definition that
// the name stands for (its last one), other names by name. A result is a
// node of the set's OID tree.
class Resolver {
 public:
  Resolver(const std::vector<MibDefinition>& definitions, MibOidTree& tree)
      : definitions_(definitions), tree_(tree), memo_(definitions.size()) {
    by_name_.reserve(definitions.size());
    for (size_t i = 0; i < definitions.size(); ++i) by_name_[definitions[i].name] = i;
  }

  const MibDefinition* definition(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &definitions_[it->second];
  }

  // The OID node of a name, or nothing.
  std::optional<uint32_t> resolve(std::string_view name, int depth) {
    auto it = by_name_.find(name);
    if (it != by_name_.end()) return resolve_index(it->second, depth);
    auto [other, inserted] = other_memo_.try_emplace(name);
    if (inserted) {
      if (auto root = mib_root_oid(name)) other->second = tree_.path(0, *root);
    }
    return other->second;
  }

 private:
  struct Memo {
    bool done = false;
    std::optional<uint32_t> oid;
  };

  std::optional<uint32_t> resolve_index(size_t index, int depth) {
    if (memo_[index].done) return memo_[index].oid;
    std::optional<uint32_t> result = resolve_definition(definitions_[index], depth);
    memo_[index].done = true;
    memo_[index].oid = result;
    return result;
  }

  std::optional<uint32_t> resolve_definition(const MibDefinition& def, int depth) {
    if (def.oversized_sub_id) return std::nullopt;
    uint32_t node = 0;
    if (def.parent) {
      if (depth >= kMaxDepth) return std::nullopt;
      std::optional<uint32_t> parent = resolve(*def.parent, depth + 1);
      if (!parent) return std::nullopt;
      node = *parent;
    }
    for (uint32_t id : def.sub_ids) node = tree_.child(node, id);
    return node;
  }

  const std::vector<MibDefinition>& definitions_;
  MibOidTree& tree_;
  std::vector<Memo> memo_;
  std::unordered_map<std::string_view, size_t> by_name_;
  // Roots and names no file defines.
  std::unordered_map<std::string_view, std::optional<uint32_t>> other_memo_;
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
  std::optional<bool> a_first = a.oid.before(b.oid);
  std::optional<bool> b_first = b.oid.before(a.oid);
  if (a_first && b_first) return *a_first || (!*b_first && a.name < b.name);
  return numbers_then_name_less(oid_numbers(a.oid.text()), a, oid_numbers(b.oid.text()), b);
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

  auto tree = std::make_shared<MibOidTree>();
  Resolver resolver(definitions, *tree);
  std::vector<MibObject>& objects = set.objects;
  std::vector<std::optional<std::string_view>> parents;
  objects.reserve(definitions.size());
  parents.reserve(definitions.size());
  std::vector<uint32_t> oid_nodes;
  oid_nodes.reserve(definitions.size());
  AugmentsTable augments;
  for (const auto& def : definitions) {
    const std::optional<uint32_t> oid = resolver.resolve(def.name, 0);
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
    object.oid = MibOid(tree, *oid);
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
    oid_nodes.push_back(*oid);
  }
  assign_rows_and_columns(objects, parents, augments);

  // Sort once on each object's place in the tree rather than comparing
  // texts in every comparison.
  tree->number_in_order();
  std::vector<std::pair<uint32_t, size_t>> keys;
  keys.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) keys.emplace_back(tree->order(oid_nodes[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return objects[a.second].name < objects[b.second].name;
  });
  std::vector<size_t> order;
  order.reserve(keys.size());
  for (const auto& key : keys) order.push_back(key.second);
  apply_order(objects, order);
  return set;
}

}  // namespace qm
