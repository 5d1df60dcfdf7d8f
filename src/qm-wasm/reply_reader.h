// Field readers for the strict reply records of the catalog modules, over
// the positioned JSON reader, and the compact writer of the requests (whose
// keys go in a fixed order, not the sorted order of Json objects).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/json_reader.h"
#include "qm-core/result.h"

namespace qm::wasm {

// Arrays and objects a reply may have open at once; the 128th level is an error.
inline constexpr size_t kReplyDepth = 127;

Result<uint32_t> read_json_u32(JsonReader& reader);
Result<uint64_t> read_json_u64(JsonReader& reader);
Result<bool> read_json_bool(JsonReader& reader);
// An array, each element read by `element`.
Status read_json_sequence(JsonReader& reader, const std::function<Status()>& element);
// An array, each element read by `Read` (a function from the reader to
// Result<T>).
template <auto Read>
auto read_json_list(JsonReader& reader) -> Result<std::vector<std::decay_t<decltype(*Read(reader))>>> {
  std::vector<std::decay_t<decltype(*Read(reader))>> out;
  QM_TRY(read_json_sequence(reader, [&]() -> Status {
    QM_TRY_ASSIGN(auto element, Read(reader));
    out.push_back(std::move(element));
    return {};
  }));
  return out;
}
Result<std::vector<std::string>> read_json_strings(JsonReader& reader);
// An object of strings; a repeated key keeps its last value.
Result<std::map<std::string, std::string>> read_json_string_map(JsonReader& reader);
// An object of any values; a repeated key keeps its last value.
Result<std::map<std::string, Json>> read_json_value_map(JsonReader& reader);

// The reader's error as the run reports it: "invalid module response: {}".
Error module_response_error(const Error& reader_error);

// JSON text of a string (invalid UTF-8 replaced), and of a value written
// compactly with sorted keys.
std::string json_string_text(std::string_view text);
std::string compact_json(const Json& value);

}  // namespace qm::wasm
