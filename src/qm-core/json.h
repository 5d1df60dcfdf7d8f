// JSON values: nlohmann::json keeps object members in sorted key order,
// which is the order every printed document uses.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace qm {

using Json = nlohmann::json;

// A new value equal to the argument with every object's keys in ascending
// byte order and numbers keeping their kind (unsigned, signed, float). With
// Json's sorted objects this is a deep copy; it walks without recursion, so
// any depth is safe.
Json normalize_json(const Json& value);

// The member of that name, or nullptr when there is none or the value is no
// object. Never throws.
inline const Json* json_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

}  // namespace qm
