#include "qm-core/hidden_input.h"

#include <cerrno>
#include <csignal>
#include <iterator>

namespace qm {
namespace {

// What a signal handler needs to put the terminal back if the process is
// ended while echo is off.
volatile std::sig_atomic_t g_hidden_fd = -1;
termios g_saved_mode;
termios g_quiet_mode;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static_assert(std::size(kEndingSignals) == HiddenInput::kEndingSignalCount);

extern "C" void restore_terminal_and_reraise(int signal_number) {
  if (g_hidden_fd >= 0) ::tcsetattr(g_hidden_fd, TCSANOW, &g_saved_mode);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Ctrl-Z at the prompt: the shell gets its terminal back with echo on while
// the job is stopped, and echo goes off again when the job continues.
extern "C" void stop_with_terminal_restored(int signal_number) {
  int saved_errno = errno;
  if (g_hidden_fd >= 0) ::tcsetattr(g_hidden_fd, TCSANOW, &g_saved_mode);
  struct sigaction stop {
  }, ours{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal_number, &stop, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::raise(signal_number);                         // pending while this handler runs
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // the process stops here
  sigprocmask(SIG_BLOCK, &just_this, nullptr);    // continued
  sigaction(signal_number, &ours, nullptr);
  if (g_hidden_fd >= 0) ::tcsetattr(g_hidden_fd, TCSANOW, &g_quiet_mode);
  errno = saved_errno;
}

}  // namespace

HiddenInput::HiddenInput(int fd) {
  if (fd < 0 || ::tcgetattr(fd, &saved_) != 0) return;
  termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  g_saved_mode = saved_;
  g_quiet_mode = quiet;
  g_hidden_fd = fd;
  struct sigaction action {};
  action.sa_handler = restore_terminal_and_reraise;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    // A signal the process ignores (nohup, a background job) stays ignored.
    sigaction(kEndingSignals[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
  }
  struct sigaction stop_action {};
  stop_action.sa_handler = stop_with_terminal_restored;
  sigemptyset(&stop_action.sa_mask);
  sigaction(SIGTSTP, nullptr, &previous_stop_);
  if (previous_stop_.sa_handler != SIG_IGN) sigaction(SIGTSTP, &stop_action, nullptr);
  fd_ = fd;
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) restore();
}

void HiddenInput::restore() {
  if (fd_ < 0) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  g_hidden_fd = -1;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &previous_[i], nullptr);
  sigaction(SIGTSTP, &previous_stop_, nullptr);
  fd_ = -1;
}

}  // namespace qm
