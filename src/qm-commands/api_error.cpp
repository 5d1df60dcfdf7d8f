#include "qm-commands/api_error.h"

#include <fmt/format.h>

#include <string_view>

#include "qm-core/read_limits.h"

namespace qm {

namespace {

// An answer's text as a report quotes it: at most kMaxReportedAnswerBytes,
// cut before a whole character, then how much was left out.
std::string capped_answer_text(const std::string& text) {
  if (text.size() <= kMaxReportedAnswerBytes) return text;
  size_t cut = kMaxReportedAnswerBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}\u2026 ({} more bytes)", std::string_view(text).substr(0, cut), text.size() - cut);
}

}  // namespace

std::string format_api_error(const ApiError& error) {
  std::string out = fmt::format("{} {}", error.status, capped_answer_text(error.detail ? *error.detail : error.title));
  if (!error.code.empty()) out += fmt::format(" ({})", error.code);
  return out;
}

}  // namespace qm
