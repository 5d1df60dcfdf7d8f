// JSON values: nlohmann::json keeps object members in sorted key order,
// which is the order every printed document uses.
#pragma once

#include <nlohmann/json.hpp>

namespace qm {

using Json = nlohmann::json;

}  // namespace qm
