#include "qm-core/env.h"

#include <cstdlib>

namespace qm {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> no_env(const char*) { return std::nullopt; }

}  // namespace qm
