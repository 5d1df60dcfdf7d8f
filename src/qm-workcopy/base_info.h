// The base record of a working copy (`.quillmarsh/base.json`): the revision
// it was pulled from and the change set made from it, read back with
// messages that say what is wrong and where.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm-core/json.h"
#include "qm-core/json_reader.h"
#include "qm-core/result.h"

namespace qm {

struct ChangeSetRef {
  std::string id;
  int64_t number = 0;
  std::optional<std::string> state;

  bool operator==(const ChangeSetRef&) const = default;
};

struct BaseInfo {
  int64_t revision = 0;
  std::optional<ChangeSetRef> change_set;

  bool operator==(const BaseInfo&) const = default;
};

// Reads one BaseInfo at the reader's position, as an object (`revision`
// required, `change_set` null or absent for none; other keys skipped) or as
// an array in field order. Failures end in " at line L column C".
Result<BaseInfo> visit_map_base_info(JsonReader& reader);
// Reads one ChangeSetRef (`id`, `number` required; `state` null or absent
// for none) at the reader's position, in either form.
Result<ChangeSetRef> deserialize_change_set_ref(JsonReader& reader);

// The whole text of base.json: one BaseInfo, then only white space.
Result<BaseInfo> parse_base_info(std::string_view text);

// The text base.json holds: pretty-printed with two spaces, members in field
// order, absent `change_set` and `state` left out, non-ASCII as it is, and a
// final newline.
std::string base_info_json_text(const BaseInfo& info);

// The reference as a JSON object: `id`, `number` and, only when known, `state`.
Json change_set_ref_to_value(const ChangeSetRef& ref);

}  // namespace qm
