// Time as the program sees it: every sleep and "now" goes through Clock so
// tests can replace waiting with a record of what would have been waited.
#pragma once

#include <chrono>

namespace qm {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock.
class SystemClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds duration) override;
};

// The clock of the process.
Clock& system_clock();

}  // namespace qm
