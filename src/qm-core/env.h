// The environment as the program reads it: through a lookup handed in, so
// tests and callers decide what it holds.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qm {

// Looks an environment variable up; none when it is not set. The value may
// be empty.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);
// An environment without variables.
std::optional<std::string> no_env(const char* name);

}  // namespace qm
