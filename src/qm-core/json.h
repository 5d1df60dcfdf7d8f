// JSON values: nlohmann::json keeps object members in sorted key order,
// which is the order every printed document uses.
#pragma once

#include <nlohmann/json.hpp>

namespace qm {

using Json = nlohmann::json;

// A new value equal to the argument with every object's keys in ascending
// byte order and numbers keeping their kind (unsigned, signed, float). With
// Json's sorted objects this is a deep copy; it walks without recursion, so
// any depth is safe.
Json normalize_json(const Json& value);

}  // namespace qm
