// The registry documents `quillctl commands --json` prints (with and without
// --assistant), ending with a newline. They are written at build time from
// the command table (registry_gen/), so the program prints them without
// building its whole command tree at start-up.
#pragma once

#include <string_view>

namespace qm {

std::string_view prebuilt_registry_document(bool assistant);

}  // namespace qm
