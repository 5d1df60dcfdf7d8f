#include "qm-wasm/wasi_host.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace qm::wasm {
namespace {

using js::WasmType;
constexpr WasmType I = WasmType::i32;
constexpr WasmType L = WasmType::i64;

namespace fn {
enum : uint32_t {
  args_get,
  args_sizes_get,
  environ_get,
  environ_sizes_get,
  clock_res_get,
  clock_time_get,
  fd_advise,
  fd_allocate,
  fd_close,
  fd_datasync,
  fd_fdstat_get,
  fd_fdstat_set_flags,
  fd_fdstat_set_rights,
  fd_filestat_get,
  fd_filestat_set_size,
  fd_filestat_set_times,
  fd_pread,
  fd_prestat_get,
  fd_prestat_dir_name,
  fd_pwrite,
  fd_read,
  fd_readdir,
  fd_renumber,
  fd_seek,
  fd_sync,
  fd_tell,
  fd_write,
  path_create_directory,
  path_filestat_get,
  path_filestat_set_times,
  path_link,
  path_open,
  path_readlink,
  path_remove_directory,
  path_rename,
  path_symlink,
  path_unlink_file,
  poll_oneoff,
  proc_exit,
  proc_raise,
  sched_yield,
  random_get,
  sock_accept,
  sock_recv,
  sock_send,
  sock_shutdown,
};
}  // namespace fn

const std::vector<WasiFunction>& table() {
  static const std::vector<WasiFunction> kTable = {
      {"args_get", {I, I}, I},
      {"args_sizes_get", {I, I}, I},
      {"environ_get", {I, I}, I},
      {"environ_sizes_get", {I, I}, I},
      {"clock_res_get", {I, I}, I},
      {"clock_time_get", {I, L, I}, I},
      {"fd_advise", {I, L, L, I}, I},
      {"fd_allocate", {I, L, L}, I},
      {"fd_close", {I}, I},
      {"fd_datasync", {I}, I},
      {"fd_fdstat_get", {I, I}, I},
      {"fd_fdstat_set_flags", {I, I}, I},
      {"fd_fdstat_set_rights", {I, L, L}, I},
      {"fd_filestat_get", {I, I}, I},
      {"fd_filestat_set_size", {I, L}, I},
      {"fd_filestat_set_times", {I, L, L, I}, I},
      {"fd_pread", {I, I, I, L, I}, I},
      {"fd_prestat_get", {I, I}, I},
      {"fd_prestat_dir_name", {I, I, I}, I},
      {"fd_pwrite", {I, I, I, L, I}, I},
      {"fd_read", {I, I, I, I}, I},
      {"fd_readdir", {I, I, I, L, I}, I},
      {"fd_renumber", {I, I}, I},
      {"fd_seek", {I, L, I, I}, I},
      {"fd_sync", {I}, I},
      {"fd_tell", {I, I}, I},
      {"fd_write", {I, I, I, I}, I},
      {"path_create_directory", {I, I, I}, I},
      {"path_filestat_get", {I, I, I, I, I}, I},
      {"path_filestat_set_times", {I, I, I, I, L, L, I}, I},
      {"path_link", {I, I, I, I, I, I, I}, I},
      {"path_open", {I, I, I, I, I, L, L, I, I}, I},
      {"path_readlink", {I, I, I, I, I, I}, I},
      {"path_remove_directory", {I, I, I}, I},
      {"path_rename", {I, I, I, I, I, I}, I},
      {"path_symlink", {I, I, I, I, I}, I},
      {"path_unlink_file", {I, I, I}, I},
      {"poll_oneoff", {I, I, I, I}, I},
      {"proc_exit", {I}, std::nullopt},
      {"proc_raise", {I}, I},
      {"sched_yield", {}, I},
      {"random_get", {I, I}, I},
      {"sock_accept", {I, I, I}, I},
      {"sock_recv", {I, I, I, I, I, I}, I},
      {"sock_send", {I, I, I, I, I}, I},
      {"sock_shutdown", {I, I}, I},
  };
  return kTable;
}

constexpr const char kArgument[] = "module";
constexpr uint64_t kRightsFdRead = 1u << 1;
constexpr uint64_t kRightsFdWrite = 1u << 6;
constexpr uint64_t kRightsPollFdReadwrite = 1u << 27;
constexpr uint8_t kEventClock = 0;
constexpr uint8_t kEventFdRead = 1;
constexpr uint8_t kEventFdWrite = 2;
constexpr uint16_t kEventHangup = 1;
constexpr uint16_t kSubclockAbstime = 1;

// The module's memory as the host may touch it: only inside its bounds.
class Memory {
 public:
  explicit Memory(js::GuestMemory m) : m_(m) {}
  bool fits(uint32_t ptr, uint64_t length) const {
    return m_.data != nullptr && static_cast<uint64_t>(ptr) + length <= m_.size;
  }
  uint8_t* at(uint32_t ptr) const { return m_.data + ptr; }
  uint32_t u32(uint32_t ptr) const {
    uint32_t v;
    std::memcpy(&v, at(ptr), 4);
    return v;
  }
  uint64_t u64(uint32_t ptr) const {
    uint64_t v;
    std::memcpy(&v, at(ptr), 8);
    return v;
  }
  uint16_t u16(uint32_t ptr) const {
    uint16_t v;
    std::memcpy(&v, at(ptr), 2);
    return v;
  }
  void put32(uint32_t ptr, uint32_t v) const { std::memcpy(at(ptr), &v, 4); }
  void put64(uint32_t ptr, uint64_t v) const { std::memcpy(at(ptr), &v, 8); }
  void put16(uint32_t ptr, uint16_t v) const { std::memcpy(at(ptr), &v, 2); }

 private:
  js::GuestMemory m_;
};

// Pointer and length words of a guest's iovec array, checked whole.
struct Span {
  uint32_t ptr;
  uint32_t length;
};

bool read_iovecs(const Memory& mem, uint32_t iovs, uint32_t count, std::vector<Span>& out) {
  if (!mem.fits(iovs, static_cast<uint64_t>(count) * 8)) return false;
  out.clear();
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    Span s{mem.u32(iovs + i * 8), mem.u32(iovs + i * 8 + 4)};
    if (!mem.fits(s.ptr, s.length)) return false;
    out.push_back(s);
  }
  return true;
}

uint64_t monotonic_nanos() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

uint32_t arg32(std::span<const js::WasmValue> args, size_t i) { return static_cast<uint32_t>(args[i].as_i32()); }

}  // namespace

std::span<const WasiFunction> wasi_functions() { return table(); }

std::optional<uint32_t> find_wasi_function(std::string_view name) {
  const auto& t = table();
  for (uint32_t i = 0; i < t.size(); ++i)
    if (t[i].name == name) return i;
  return std::nullopt;
}

WasiHost::WasiHost(WasiSettings settings) : settings_(std::move(settings)) {}

void WasiHost::interrupt() {
  {
    std::lock_guard lock(wait_mutex_);
    interrupted_.store(true);
  }
  wait_cv_.notify_all();
}

bool WasiHost::wait_until(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(wait_mutex_);
  wait_cv_.wait_until(lock, until, [&] { return interrupted_.load(); });
  return !interrupted_.load();
}

bool WasiHost::call(uint32_t id, std::span<const js::WasmValue> args, js::GuestMemory memory, js::WasmValue& result) {
  bool stop = false;
  int32_t errno_value = dispatch(id, args, memory, stop);
  result = js::WasmValue::i32(errno_value);
  return !stop;
}

int32_t WasiHost::dispatch(uint32_t id, std::span<const js::WasmValue> args, js::GuestMemory memory, bool& stop) {
  using namespace wasi_errno;
  Memory mem(memory);
  int32_t fd = args.empty() ? -1 : args[0].as_i32();
  switch (id) {
    case fn::args_get: {
      uint32_t argv = arg32(args, 0), buf = arg32(args, 1);
      if (!mem.fits(argv, 4) || !mem.fits(buf, sizeof kArgument)) return fault;
      std::memcpy(mem.at(buf), kArgument, sizeof kArgument);
      mem.put32(argv, buf);
      return success;
    }
    case fn::args_sizes_get: {
      uint32_t count = arg32(args, 0), size = arg32(args, 1);
      if (!mem.fits(count, 4) || !mem.fits(size, 4)) return fault;
      mem.put32(count, 1);
      mem.put32(size, sizeof kArgument);
      return success;
    }
    case fn::environ_get:
      return success;  // nothing to write
    case fn::environ_sizes_get: {
      uint32_t count = arg32(args, 0), size = arg32(args, 1);
      if (!mem.fits(count, 4) || !mem.fits(size, 4)) return fault;
      mem.put32(count, 0);
      mem.put32(size, 0);
      return success;
    }
    case fn::clock_res_get: {
      uint32_t clock = arg32(args, 0), ptr = arg32(args, 1);
      if (clock > 1) return clock <= 3 ? badf : inval;  // no CPU-time clocks of the host
      if (!mem.fits(ptr, 8)) return fault;
      mem.put64(ptr, 1);
      return success;
    }
    case fn::clock_time_get:
      return clock_time_get(arg32(args, 0), arg32(args, 2), memory);
    case fn::fd_close:
      if (!is_open(fd)) return badf;
      closed_[fd] = true;
      return success;
    case fn::fd_datasync:
    case fn::fd_sync:
      return is_open(fd) ? success : badf;
    case fn::fd_fdstat_get: {
      if (!is_open(fd)) return badf;
      uint32_t ptr = arg32(args, 1);
      if (!mem.fits(ptr, 24)) return fault;
      std::memset(mem.at(ptr), 0, 24);  // filetype 0, unknown: an in-memory pipe
      mem.put16(ptr + 2, fd_flags_[fd]);
      mem.put64(ptr + 8, (fd == 0 ? kRightsFdRead : kRightsFdWrite) | kRightsPollFdReadwrite);
      return success;
    }
    case fn::fd_fdstat_set_flags:
      if (!is_open(fd)) return badf;
      // The pipes never block, so a non-blocking request changes nothing.
      fd_flags_[fd] = static_cast<uint16_t>(arg32(args, 1));
      return success;
    case fn::fd_fdstat_set_rights:
      return is_open(fd) ? success : badf;
    case fn::fd_filestat_get: {
      if (!is_open(fd)) return badf;
      uint32_t ptr = arg32(args, 1);
      if (!mem.fits(ptr, 64)) return fault;
      std::memset(mem.at(ptr), 0, 64);
      return success;
    }
    case fn::fd_advise:
    case fn::fd_allocate:
    case fn::fd_pread:
    case fn::fd_pwrite:
    case fn::fd_seek:
    case fn::fd_tell:
      return is_open(fd) ? spipe : badf;  // pipes have no positions
    case fn::fd_filestat_set_size:
    case fn::fd_filestat_set_times:
      return is_open(fd) ? inval : badf;
    case fn::fd_prestat_get:
    case fn::fd_prestat_dir_name:
      return badf;  // no preopened directories
    case fn::fd_read:
      return fd_read(fd, arg32(args, 1), arg32(args, 2), arg32(args, 3), memory);
    case fn::fd_write:
      return fd_write(fd, arg32(args, 1), arg32(args, 2), arg32(args, 3), memory);
    case fn::fd_readdir:
      return is_open(fd) ? notdir : badf;
    case fn::fd_renumber:
      return is_open(fd) && is_open(args[1].as_i32()) ? notsup : badf;
    case fn::path_create_directory:
    case fn::path_filestat_get:
    case fn::path_filestat_set_times:
    case fn::path_link:
    case fn::path_open:
    case fn::path_readlink:
    case fn::path_remove_directory:
    case fn::path_rename:
    case fn::path_unlink_file:
      return is_open(fd) ? notdir : badf;  // no descriptor is a directory
    case fn::path_symlink:
      return is_open(args[2].as_i32()) ? notdir : badf;
    case fn::poll_oneoff:
      return poll_oneoff(arg32(args, 0), arg32(args, 1), arg32(args, 2), arg32(args, 3), memory, stop);
    case fn::proc_exit:
      exit_code_ = args[0].as_i32();
      stop = true;
      return success;
    case fn::proc_raise:
      return notsup;
    case fn::sched_yield:
      std::this_thread::yield();
      return success;
    case fn::random_get:
      return random_get(arg32(args, 0), arg32(args, 1), memory);
    case fn::sock_accept:
    case fn::sock_recv:
    case fn::sock_send:
    case fn::sock_shutdown:
      return is_open(fd) ? notsock : badf;
    default:
      return notsup;
  }
}

int32_t WasiHost::clock_time_get(uint32_t id, uint32_t time_ptr, js::GuestMemory memory) {
  Memory mem(memory);
  uint64_t now = 0;
  if (id == 0)
    now = settings_.wall_clock_nanos;
  else if (id == 1)
    now = monotonic_nanos();
  else
    return id <= 3 ? wasi_errno::badf : wasi_errno::inval;
  if (!mem.fits(time_ptr, 8)) return wasi_errno::fault;
  mem.put64(time_ptr, now);
  return wasi_errno::success;
}

int32_t WasiHost::random_get(uint32_t buf, uint32_t length, js::GuestMemory memory) {
  Memory mem(memory);
  if (!mem.fits(buf, length)) return wasi_errno::fault;
  uint8_t* out = mem.at(buf);
  for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>((random_pos_ + i) % 32);
  random_pos_ = (random_pos_ + length) % 32;
  return wasi_errno::success;
}

int32_t WasiHost::fd_read(int32_t fd, uint32_t iovs, uint32_t count, uint32_t read_ptr, js::GuestMemory memory) {
  if (!is_open(fd)) return wasi_errno::badf;
  if (fd != 0) return wasi_errno::badf;  // the output pipes cannot be read
  Memory mem(memory);
  std::vector<Span> spans;
  if (!read_iovecs(mem, iovs, count, spans) || !mem.fits(read_ptr, 4)) return wasi_errno::fault;
  uint64_t total = 0;
  for (const Span& s : spans) {
    size_t n = std::min<size_t>(s.length, settings_.stdin_bytes.size() - stdin_pos_);
    std::memcpy(mem.at(s.ptr), settings_.stdin_bytes.data() + stdin_pos_, n);
    stdin_pos_ += n;
    total += n;
    if (n < s.length) break;
  }
  mem.put32(read_ptr, static_cast<uint32_t>(total));
  return wasi_errno::success;
}

int32_t WasiHost::fd_write(int32_t fd, uint32_t iovs, uint32_t count, uint32_t written_ptr, js::GuestMemory memory) {
  if (!is_open(fd) || fd == 0) return wasi_errno::badf;
  Memory mem(memory);
  std::vector<Span> spans;
  if (!read_iovecs(mem, iovs, count, spans) || !mem.fits(written_ptr, 4)) return wasi_errno::fault;
  std::string& pipe = fd == 1 ? stdout_ : stderr_;
  size_t capacity = fd == 1 ? settings_.stdout_capacity : settings_.stderr_capacity;
  uint64_t wanted = 0;
  for (const Span& s : spans) wanted += s.length;
  if (wanted > 0 && pipe.size() >= capacity) return wasi_errno::nospc;  // full: nothing more is kept
  uint64_t total = 0;
  for (const Span& s : spans) {
    size_t n = std::min<size_t>(s.length, capacity - pipe.size());
    pipe.append(reinterpret_cast<const char*>(mem.at(s.ptr)), n);
    total += n;
    if (n < s.length) break;
  }
  mem.put32(written_ptr, static_cast<uint32_t>(total));
  return wasi_errno::success;
}

int32_t WasiHost::poll_oneoff(uint32_t in, uint32_t out, uint32_t count, uint32_t events_ptr, js::GuestMemory memory,
                              bool& stop) {
  Memory mem(memory);
  if (count == 0) return wasi_errno::inval;
  if (!mem.fits(in, static_cast<uint64_t>(count) * 48) || !mem.fits(out, static_cast<uint64_t>(count) * 32) ||
      !mem.fits(events_ptr, 4))
    return wasi_errno::fault;

  struct Event {
    uint64_t userdata;
    uint16_t error;
    uint8_t type;
    uint64_t nbytes;
    uint16_t flags;
  };
  std::vector<Event> ready;
  // The earliest clock subscription, as a wait on the host's monotonic clock.
  std::optional<std::chrono::steady_clock::time_point> wake;
  std::vector<std::pair<std::chrono::steady_clock::time_point, uint64_t>> clocks;
  auto now = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t sub = in + i * 48;
    uint64_t userdata = mem.u64(sub);
    uint8_t tag = mem.at(sub + 8)[0];
    if (tag == kEventClock) {
      uint32_t clock = mem.u32(sub + 16);
      uint64_t timeout = mem.u64(sub + 24);
      uint16_t flags = mem.u16(sub + 40);
      if (clock > 3) {
        ready.push_back({userdata, static_cast<uint16_t>(wasi_errno::inval), kEventClock, 0, 0});
        continue;
      }
      uint64_t wait_ns = timeout;
      if (flags & kSubclockAbstime) {
        uint64_t base = clock == 0 ? settings_.wall_clock_nanos : monotonic_nanos();
        wait_ns = timeout > base ? timeout - base : 0;
      }
      // Capped at a day: the run's deadline ends any wait long before.
      auto at = now + std::chrono::nanoseconds(std::min<uint64_t>(wait_ns, 86'400'000'000'000ull));
      clocks.emplace_back(at, userdata);
      if (!wake || at < *wake) wake = at;
    } else if (tag == kEventFdRead || tag == kEventFdWrite) {
      int32_t fd = static_cast<int32_t>(mem.u32(sub + 16));
      Event e{userdata, 0, tag, 0, 0};
      if (!is_open(fd) || (tag == kEventFdRead) != (fd == 0)) {
        e.error = static_cast<uint16_t>(wasi_errno::badf);
      } else if (tag == kEventFdRead) {
        e.nbytes = settings_.stdin_bytes.size() - stdin_pos_;
        if (e.nbytes == 0) e.flags = kEventHangup;
      } else {
        const std::string& pipe = fd == 1 ? stdout_ : stderr_;
        size_t capacity = fd == 1 ? settings_.stdout_capacity : settings_.stderr_capacity;
        e.nbytes = capacity - std::min(capacity, pipe.size());
      }
      ready.push_back(e);
    } else {
      return wasi_errno::inval;
    }
  }
  if (ready.empty() && wake) {
    if (!wait_until(*wake)) {
      stop = true;  // the deadline passed while the module slept
      return wasi_errno::success;
    }
    auto after = std::chrono::steady_clock::now();
    for (const auto& [at, userdata] : clocks)
      if (at <= after) ready.push_back({userdata, 0, kEventClock, 0, 0});
  }
  for (size_t i = 0; i < ready.size(); ++i) {
    uint32_t e = out + static_cast<uint32_t>(i) * 32;
    std::memset(mem.at(e), 0, 32);
    mem.put64(e, ready[i].userdata);
    mem.put16(e + 8, ready[i].error);
    mem.at(e + 10)[0] = ready[i].type;
    mem.put64(e + 16, ready[i].nbytes);
    mem.put16(e + 24, ready[i].flags);
  }
  mem.put32(events_ptr, static_cast<uint32_t>(ready.size()));
  return wasi_errno::success;
}

}  // namespace qm::wasm
