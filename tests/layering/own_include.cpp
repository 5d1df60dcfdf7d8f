// Seen from qm-core: its own header is on the include path.
#include "qm-core/text.h"
