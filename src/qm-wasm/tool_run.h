// What the two tool runs share.
#pragma once

#include <optional>
#include <string>

#include "qm-core/result.h"
#include "qm-wasm/default_time.h"

namespace qm::wasm {

// The module's clock: the given RFC 3339 text (kept as typed), or now, whose
// text is then written into `text` so request and clock agree.
Result<Instant> fix_default_time(std::optional<std::string>& text);

}  // namespace qm::wasm
