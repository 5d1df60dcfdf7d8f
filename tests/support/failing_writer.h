// A writer for tests whose every write fails, as on a closed pipe or a full
// disk, and which counts the writes it was asked for.
#pragma once

#include <string_view>

#include "qm-core/io.h"

namespace qm {

class FailingWriter : public Writer {
 public:
  explicit FailingWriter(int os_error) : os_error_(os_error) {}
  Status write_all(std::string_view) override {
    ++attempts_;
    return Error::io(os_error_);
  }
  int attempts() const { return attempts_; }

 private:
  int os_error_;
  int attempts_ = 0;
};

}  // namespace qm
