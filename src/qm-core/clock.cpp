#include "qm-core/clock.h"

#include <thread>

namespace qm {

void SystemClock::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace qm
