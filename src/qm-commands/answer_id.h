// The id an answer of the service gives an object, read before it goes
// into a request path or body. An id that is missing, empty or not text
// would address the whole collection ("/api/v1/explore-sessions/"), so it
// is never used as one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// The object's `member` ("id" unless said) when it is text and not empty;
// nothing otherwise (also when the object is not an object).
std::optional<std::string> answer_text_id(const Json& object, std::string_view member = "id");

// The same id, or the error "{owner} has no id", for example "the agent of
// host web1 has no id".
Result<std::string> answer_id(const Json& object, std::string_view owner, std::string_view member = "id");

}  // namespace qm
