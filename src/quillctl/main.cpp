// Process start-up: prepares the process, runs the entry routine and exits
// with the code it chose.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "quillctl/entry.h"
#include "quillctl/http.h"

namespace qm {
namespace {

// A closed standard stream gets a read-only /dev/null in its place: writes
// to it still fail (so a closed standard output is still an error), but no
// file or socket the program opens can take its number and receive output.
void reserve_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int placeholder = ::open("/dev/null", O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
  }
}

int program_main(int argc, char** argv) {
  reserve_standard_streams();
  // A closed pipe is a failed write of the command, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (Status curl = ensure_curl_initialised(); !curl.ok()) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", curl.error().display_alternate().c_str());
    std::abort();
  }
  return run_cli(argc, argv);
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::program_main(argc, argv); }
