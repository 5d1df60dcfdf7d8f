// One argument as the command registry publishes it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm {

struct RegistryArg {
  std::string name;                      // the argument's id
  std::optional<std::string> long_name;  // without dashes
  std::optional<char> short_name;
  bool positional = false;  // neither a long nor a short name
  bool required = false;
  bool takes_value = false;                  // stores or appends values (flags do not)
  bool multiple = false;                     // appends, or takes several values at once
  std::vector<std::string> values;           // possible values of an enum argument
  std::optional<std::string> default_value;  // the first default; "false" for flags
  std::string help;
};

}  // namespace qm
