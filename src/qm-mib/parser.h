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

// Every text of a definition views the file's text, its label or a
// constant, like its tokens.
struct MibDefinition {
  std::string_view module;  // the module current where it was read
  std::string_view name;
  std::vector<uint32_t> sub_ids;           // the numbers of the value list, in order
  std::vector<MibToken> body;              // the clause tokens before "::="
  std::optional<std::string_view> parent;  // the name the value list starts from
  std::string_view macro_name;             // "OBJECT-TYPE", "OBJECT IDENTIFIER", ...
  // A number of the value list too large for a sub-identifier (above
  // 4294967295), as written. Such a definition never resolves: reading it
  // as anything else would give a plausible but wrong OID.
  std::optional<std::string_view> oversized_sub_id;
};

struct MibFileDefinitions {
  std::vector<std::string_view> modules;  // one per module header, in order
  std::vector<MibDefinition> definitions;
};

// Reads one file. `label` is the module of definitions read before the
// first module header. The result views `label` and `text`, which must
// outlive it. Never fails.
MibFileDefinitions parse_mib_text(std::string_view label, std::string_view text);

// What a value list yields: its parent name and sub-identifiers.
struct MibValueList {
  std::optional<std::string_view> parent;
  std::vector<uint32_t> sub_ids;
  std::optional<std::string_view> oversized_sub_id;
};
// Reads the tokens between the braces of a value list.
MibValueList read_mib_value_list(const MibToken* tokens, size_t count);

// Whether a name is one of the well-known roots every OID starts from.
bool is_mib_root_name(std::string_view name);
// The OID of a well-known root, or nothing.
std::optional<std::string_view> mib_root_oid(std::string_view name);

}  // namespace qm
