#include "qm-workcopy/lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "workcopy_test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

char read_byte(int fd) {
  char c = 0;
  return ::read(fd, &c, 1) == 1 ? c : '?';
}

void write_byte(int fd, char c) { ASSERT_EQ(::write(fd, &c, 1), 1); }

// A pipe whose ends close whichever way the test ends, so a child waiting on
// it reads the end of file and goes.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (::pipe(fd) != 0) std::abort();
  }
  ~Pipe() {
    for (int f : fd) ::close(f);
  }
};

// A holder removes `.quillmarsh` with its lock file while a second command
// waits for the lock: the second must end up holding the lock a third one
// sees, not one on the removed file.
TEST(WorkingCopyLock, AWaiterOfARemovedLockFileLocksTheFileThereNow) {
  test::ScratchDir scratch;
  const fs::path root = scratch.path();
  fs::create_directories(root / ".quillmarsh");
  Pipe held, go, waiting, done;

  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(go.fd[1]);
    const bool ok = lock_working_copy(root, LockMode::Exclusive).ok();
    char c = ok ? 'L' : 'N';
    if (::write(held.fd[1], &c, 1) != 1) ::_exit(1);
    read_byte(go.fd[0]);
    std::error_code ec;
    fs::remove_all(root / ".quillmarsh", ec);
    ::_exit(0);
  }
  ASSERT_EQ(read_byte(held.fd[0]), 'L');

  const pid_t waiter = ::fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    ::close(done.fd[1]);
    char c = 'S';
    if (::write(waiting.fd[1], &c, 1) != 1) ::_exit(1);
    c = lock_working_copy(root, LockMode::Exclusive).ok() ? 'Y' : 'N';
    if (::write(waiting.fd[1], &c, 1) != 1) ::_exit(1);
    read_byte(done.fd[0]);
    ::_exit(0);
  }
  ASSERT_EQ(read_byte(waiting.fd[0]), 'S');
  // Let the waiter open the file and start waiting; the outcome is the same
  // whichever comes first.
  ::usleep(200 * 1000);
  write_byte(go.fd[1], 'g');
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_EQ(read_byte(waiting.fd[0]), 'Y');

  fs::create_directories(root / ".quillmarsh");
  const Status third = lock_working_copy(root, LockMode::Exclusive);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().display_alternate(),
            "another quillctl command is changing this working copy (pid " + std::to_string(waiter) + ")");
  ::close(done.fd[1]);
  done.fd[1] = -1;
  ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
}

// Two readers that both find a stopped change to finish widen their shared
// locks at once: each must get the exclusive lock in turn, rather than both
// waiting for the other until both fail.
TEST(WorkingCopyLock, TwoReadersWideningAtOnceBothGetTheExclusiveLock) {
  test::ScratchDir scratch;
  const fs::path root = scratch.path();
  fs::create_directories(root / ".quillmarsh");
  Pipe held, go, result;

  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    ::close(go.fd[1]);
    char c = lock_working_copy(root, LockMode::Shared).ok() ? 'S' : 'N';
    if (::write(held.fd[1], &c, 1) != 1) ::_exit(1);
    read_byte(go.fd[0]);
    c = lock_working_copy(root, LockMode::Exclusive).ok() ? 'Y' : 'N';
    release_working_copy_locks();
    if (::write(result.fd[1], &c, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  ASSERT_TRUE(lock_working_copy(root, LockMode::Shared).ok());
  ASSERT_EQ(read_byte(held.fd[0]), 'S');
  write_byte(go.fd[1], 'g');
  const Status widened = lock_working_copy(root, LockMode::Exclusive);
  release_working_copy_locks();
  EXPECT_TRUE(widened.ok()) << widened.error().display_alternate();
  EXPECT_EQ(read_byte(result.fd[0]), 'Y');
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
}

}  // namespace
}  // namespace qm
