// The MIB reader's entry: the definitions of every given file resolved
// together to numeric OIDs through their parent names, down to the
// well-known roots, and built into objects with their kind and clauses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm-mib/parser.h"

namespace qm {

enum class MibNodeKind { Node, Scalar, Table, Row, Column, Notification, Conformance };

// "node", "scalar", "table", "row", "column", "notification", "conformance".
std::string_view mib_kind_name(MibNodeKind kind);

class MibOidTree;

// An OID as a node of the tree of sub-identifiers its set shares. Names
// resolve under one another, so OIDs of a deep chain extend each other:
// held as nodes they cost memory in the number of sub-identifiers, where
// whole texts would cost the sum of their lengths. The dotted text is
// built when asked for.
class MibOid {
 public:
  MibOid() = default;  // the empty OID
  MibOid(std::shared_ptr<const MibOidTree> tree, uint32_t node) : tree_(std::move(tree)), node_(node) {}

  // Dotted decimal, such as 1.3.6.1.2.1.2.2.1.1; empty for the empty OID.
  std::string text() const;
  bool empty() const { return node_ == 0; }
  // Whether this is `base` or lies below it; the empty OID holds only
  // itself. Constant time within one set.
  bool at_or_below(const MibOid& base) const;
  // Same set: numeric OID order, a prefix first. Other sets: nothing.
  std::optional<bool> before(const MibOid& other) const;

 private:
  std::shared_ptr<const MibOidTree> tree_;
  uint32_t node_ = 0;
};

struct MibObject {
  std::string name;
  std::string module;
  MibOid oid;  // empty for a value list without parent or number
  MibNodeKind kind = MibNodeKind::Node;
  std::optional<std::string> syntax;  // the SYNTAX clause on one line
  std::optional<std::string> access;  // MAX-ACCESS, else ACCESS
  std::optional<std::string> units;
  std::vector<std::string> index;          // INDEX names; rows also inherit through AUGMENTS
  std::optional<std::string> description;  // white space collapsed
};

// A definition whose name did not resolve.
struct MibUnresolved {
  std::string name;
  std::string module;
  std::string parent;  // empty when the value list names none
  // Set when the definition itself was refused for a sub-identifier above
  // 4294967295 (the number as written), rather than for its parent.
  std::optional<std::string> oversized_sub_id;
};

struct MibSet {
  std::vector<std::string> modules;       // one per module header, reading order, repeats kept
  std::vector<MibObject> objects;         // in OID order (compare_mib_objects)
  std::vector<MibUnresolved> unresolved;  // in definition order
};

// One given file: the name the user knows it by and its text.
struct MibFile {
  std::string label;
  std::string text;
};

// What of each object to read besides its OID and kind.
struct MibReadOptions {
  // DESCRIPTION texts are most of a module's bytes; without them
  // `description` stays absent.
  bool descriptions = true;
};

// Reads and resolves every file together. Never fails: what does not
// resolve (a parent no given file defines, a cycle, a chain deeper than the
// limit, a sub-identifier that does not fit 32 bits) is listed as unresolved.
MibSet parse_mib_module(std::span<const MibFile> files, const MibReadOptions& options = {});

// The tokens of the clause `keyword` opens in a definition body, up to the
// next clause keyword outside brackets; nothing when the body has none.
std::optional<std::span<const MibToken>> find_mib_clause(std::span<const MibToken> body, std::string_view keyword);
// The words of a clause, without "IMPLIED".
std::vector<std::string> collect_clause_names(std::span<const MibToken> tokens);
// A clause on one line with the spacing of the MIB's own notation:
// "INTEGER { up(1), down(2) }", "OCTET STRING (SIZE (0..255))".
std::string mib_clause_text(std::span<const MibToken> tokens);
// Whether `oid` is `base` or lies below it: a prefix counts only with a "."
// after it, so 1.3.6.1.4.1.9.9.1 does not hold 1.3.6.1.4.1.9.9.10.
bool mib_oid_at_or_below(std::string_view oid, std::string_view base);
// Numeric OID order, then the name byte by byte.
bool compare_mib_objects(const MibObject& a, const MibObject& b);

}  // namespace qm
