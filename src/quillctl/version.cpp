#include "quillctl/version.h"

namespace qm {

std::string long_version_text() { return std::string("1.0.0-rc.2 (") + QM_GIT_COMMIT + ")"; }

}  // namespace qm
