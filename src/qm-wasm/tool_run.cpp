#include "qm-wasm/tool_run.h"

namespace qm::wasm {

Result<Instant> fix_default_time(std::optional<std::string>& text) {
  if (text) return parse_default_time(*text);
  Instant now = now_instant();
  text = format_rfc3339(now);
  return now;
}

}  // namespace qm::wasm
