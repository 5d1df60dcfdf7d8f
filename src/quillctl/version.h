#pragma once

#include <string>

namespace qm {

// "1.0.0-rc.2 (<twelve hex digits of the build's commit>)", shown by --version.
std::string long_version_text();

}  // namespace qm
