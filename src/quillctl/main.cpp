// Process start-up: prepares the process, runs the entry routine and exits
// with the code it chose.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "qm-core/io.h"
#include "quillctl/entry.h"
#include "quillctl/version.h"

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

// `quillctl --version` alone is answered before the command tree is built:
// the same text the parser prints, at the cost of a program that does
// nothing else. Any other command line goes through the parser.
bool print_version_only(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "--version") != 0 && std::strcmp(argv[1], "-V") != 0)) return false;
  const std::string text = "quillctl " + long_version_text() + "\n";
  // Like the parser's own texts, a failed write changes nothing.
  (void)FdWriter(STDOUT_FILENO).write_all(text);
  return true;
}

int program_main(int argc, char** argv) {
  reserve_standard_streams();
  // A closed pipe is a failed write of the command, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (print_version_only(argc, argv)) return 0;
  // Nothing may end the process with an exception: a failure the code did
  // not turn into an error value (memory ran out) is still an error, exit 1.
  try {
    return run_cli(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("error: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
  } catch (...) {
    std::fputs("error: unexpected failure\n", stderr);
  }
  return 1;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::program_main(argc, argv); }
