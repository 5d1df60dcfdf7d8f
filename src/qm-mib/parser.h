// The definitions of one MIB file: a shallow reader that recognises an
// object definition by its shape (a lowercase name, a construct keyword,
// clauses, "::=" and a braced value list) and passes over everything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-mib/tokenizer.h"

namespace qm {

struct MibDefinition {
  std::string module;  // the module current where it was read
  std::string name;
  std::vector<uint32_t> sub_ids;      // the numbers of the value list, in order
  std::vector<MibToken> body;         // the clause tokens before "::="
  std::optional<std::string> parent;  // the name the value list starts from
  std::string macro_name;             // "OBJECT-TYPE", "OBJECT IDENTIFIER", ...
  // A number of the value list too large for a sub-identifier (above
  // 4294967295), as written. Such a definition never resolves: reading it
  // as anything else would give a plausible but wrong OID.
  std::optional<std::string> oversized_sub_id;
};

struct MibFileDefinitions {
  std::vector<std::string> modules;  // one per module header, in order
  std::vector<MibDefinition> definitions;
};

// Reads one file. `label` is the module of definitions read before the
// first module header. The bodies view `text`, which must outlive them.
// Never fails.
MibFileDefinitions parse_mib_text(std::string_view label, std::string_view text);

// What a value list yields: its parent name and sub-identifiers.
struct MibValueList {
  std::optional<std::string> parent;
  std::vector<uint32_t> sub_ids;
  std::optional<std::string> oversized_sub_id;
};
// Reads the tokens between the braces of a value list.
MibValueList read_mib_value_list(const MibToken* tokens, size_t count);

// Whether a name is one of the well-known roots every OID starts from.
bool is_mib_root_name(std::string_view name);
// The OID of a well-known root, or nothing.
std::optional<std::string_view> mib_root_oid(std::string_view name);

}  // namespace qm
