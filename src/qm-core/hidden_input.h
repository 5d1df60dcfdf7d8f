// Echo off on a terminal while a secret is typed, with the terminal put back
// on every way out: the end of the scope, a signal that ends the process,
// and a stop (Ctrl-Z) that gives the shell its terminal.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>

namespace qm {

// Turns echo off on the terminal for its lifetime; the destructor, or a
// signal that ends the process meanwhile, restores the saved mode. On
// anything that is not a terminal it does nothing.
class HiddenInput {
 public:
  explicit HiddenInput(int fd);
  ~HiddenInput() { restore(); }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

  // SIGINT, SIGTERM, SIGHUP, SIGQUIT.
  static constexpr size_t kEndingSignalCount = 4;

 private:
  void restore();

  int fd_ = -1;
  termios saved_{};
  struct sigaction previous_[kEndingSignalCount] {};
  struct sigaction previous_stop_ {};
};

}  // namespace qm
