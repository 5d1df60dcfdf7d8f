#include "qm-commands/api_error.h"

#include <fmt/format.h>

namespace qm {

std::string format_api_error(const ApiError& error) {
  std::string out = fmt::format("{} {}", error.status, error.detail ? *error.detail : error.title);
  if (!error.code.empty()) out += fmt::format(" ({})", error.code);
  return out;
}

}  // namespace qm
