// Seen from qm-core: qm-commands sits above it, so this must not compile.
#include "qm-commands/api.h"
