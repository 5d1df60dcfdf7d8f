#include "qm-spec/parse.h"

#include <string>

namespace qm {

Result<Json> parse_spec_text(std::string_view text) {
  if (text.size() > kSpecFileLimit)
    return Error::of(SpecTextError("file is " + std::to_string(text.size()) + " bytes, the limit is " +
                                   std::to_string(kSpecFileLimit)));
  return read_toml(text, TomlLimits{});
}

}  // namespace qm
