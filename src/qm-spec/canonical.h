// The canonical text of a spec document: fixed sections, keys of each table
// in a fixed order, a fixed choice between inline values and tables, and the
// source file's comments at their places. Equal content gives byte-equal
// text, which is how two versions of a file are compared.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/types.h"
#include "qm-spec/layout.h"

namespace qm {

// Where a table is written, for choosing the order of its keys.
struct TablePlace {
  // The keys naming the table from the root: {"metadata"}, {"spec"},
  // {"spec", "stages"} (an array's elements share the array's path).
  const std::vector<std::string>& header_path;
  // The table is an element of an array of tables.
  bool array_element;
};

// The keys of a table in their written order; keys it does not name follow
// in byte order.
using KeyOrder = std::vector<std::string>;
// The order of a table's keys, or nullptr for byte order. The pointed-to
// list must outlive the writing.
using KeyOrderLookup = std::function<const KeyOrder*(const TablePlace&)>;

// The orders of one kind's documents: `metadata` (name, owner, description,
// labels), the kind's `spec` body, and every element of an array of tables
// under the key `stages` (name, selector, bakeTime).
KeyOrderLookup spec_key_orders(SpecKind kind);

// The canonical text of a document (an object with apiVersion, kind,
// metadata and spec). Comments of the layout are written at their places,
// unless the text with them would read back to a different value tree; then
// the text is written without comments.
std::string write_canonical_document(const Json& document, SpecKind kind, const SourceLayout& layout);
std::string write_canonical_document(const Json& document, const KeyOrderLookup& orders, const SourceLayout& layout);

// Whether a table under `key` is written inline: by its key's name, when it
// holds `secretRef`, when empty, or, in inline-small mode, when it is small
// and flat (at most 4 entries, an inline text of at most 80 bytes).
bool should_inline_table(const std::string& key, const Json& table, bool inline_small);

}  // namespace qm
