#include "qm-workcopy/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "qm-workcopy/fd.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLockFile = "lock";
// Long enough for another command's change of a large tree to end, short
// enough that a stuck holder is reported rather than waited out.
constexpr auto kLockWait = std::chrono::seconds(3);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

struct HeldLock {
  Fd fd;
  LockMode mode = LockMode::Shared;
};

std::map<std::string, HeldLock>& held_locks() {
  static std::map<std::string, HeldLock> locks;
  return locks;
}

std::string lock_key(const fs::path& root) {
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  return (ec ? root : absolute).lexically_normal().string();
}

// Record locks rather than flock: the kernel names a holder's pid, which the
// message gives. The process opens the file once per root and never closes
// it while it holds the lock (closing any descriptor of it would drop it).
Status take(int fd, LockMode mode) {
  struct flock want {};
  want.l_type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
  want.l_whence = SEEK_SET;
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::fcntl(fd, F_SETLK, &want) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return Error::io(errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      struct flock holder = want;
      const long pid = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK ? holder.l_pid : 0;
      return Error::msg(fmt::format("another quillctl command is changing this working copy (pid {})", pid));
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

}  // namespace

Status lock_working_copy(const fs::path& root, LockMode mode) {
  const std::string key = lock_key(root);
  auto& locks = held_locks();
  auto held = locks.find(key);
  if (held != locks.end()) {
    if (held->second.mode == LockMode::Exclusive || mode == LockMode::Shared) return {};
    // Widened in place, the lock would wait for every other reader to go,
    // and two readers widening at once would each wait for the other until
    // both failed: the shared lock goes first. A copy is widened to finish
    // a stopped change before anything is read from it, so nothing read
    // under the shared lock is relied on.
    struct flock drop {};
    drop.l_type = F_UNLCK;
    drop.l_whence = SEEK_SET;
    ::fcntl(held->second.fd.get(), F_SETLK, &drop);
    const Status taken = take(held->second.fd.get(), LockMode::Exclusive);
    if (!taken.ok()) {
      locks.erase(held);
      return taken;
    }
    held->second.mode = LockMode::Exclusive;
    return {};
  }
  const fs::path path = root / kWorkingCopyDir / kLockFile;
  // A holder may remove the lock file with `.quillmarsh` (a refused first
  // pull leaves none behind): a lock won on a file no longer at the path
  // locks nothing, so it is taken again on the file that is there now.
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT && mode == LockMode::Exclusive) {
      if (::mkdir(path.parent_path().c_str(), 0777) == 0 || errno == EEXIST) continue;
    }
    if (fd < 0 && mode == LockMode::Shared) {
      if (errno == EROFS || errno == EACCES || errno == EPERM) {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return {};  // nobody can write here, so nobody changes it
        // A read lock needs only a descriptor open for reading.
      }
    }
    if (fd < 0) return Error::io(errno).context(fmt::format("locking {}", path.string()));
    Fd owned(fd);
    QM_TRY(take(fd, mode));
    struct stat locked;
    struct stat now;
    const bool moved = ::fstat(fd, &locked) == 0 &&
                       (::lstat(path.c_str(), &now) == 0 ? locked.st_ino != now.st_ino || locked.st_dev != now.st_dev
                                                         : errno == ENOENT);
    if (!moved) {
      locks.emplace(key, HeldLock{std::move(owned), mode});
      return {};
    }
  }
}

void release_working_copy_locks() { held_locks().clear(); }

}  // namespace qm
