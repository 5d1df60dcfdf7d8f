// A clock for tests: it never waits, so code that sleeps between retries or
// polls runs at once, and the test reads back what would have been waited.
#pragma once

#include <chrono>
#include <vector>

#include "qm-core/clock.h"

namespace qm {

// Sleeps advance its time and are recorded.
class FakeClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void sleep(std::chrono::milliseconds duration) override {
    sleeps_.push_back(duration);
    now_ += duration;
  }
  const std::vector<std::chrono::milliseconds>& sleeps() const { return sleeps_; }

 private:
  std::chrono::steady_clock::time_point now_{};
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace qm
