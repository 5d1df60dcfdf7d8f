// A sealed host of the WASI preview 1 interface: the module reads its
// request from standard input and writes to two bounded in-memory pipes.
// It gets one argument ("module"), no environment, no files, no sockets, a
// wall clock stopped at the run's default time and a fixed random sequence.
// Every pointer the module passes is checked against its memory.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qm-js/engine.h"

namespace qm::wasm {

inline constexpr std::string_view kWasiModule = "wasi_snapshot_preview1";

// One function of the interface with its exact core signature.
struct WasiFunction {
  std::string_view name;
  std::vector<js::WasmType> params;
  std::optional<js::WasmType> result;
};

// Every function of the interface, in a fixed order (the id of a function
// is its index here).
std::span<const WasiFunction> wasi_functions();
// The id of a function of the interface, if it is one.
std::optional<uint32_t> find_wasi_function(std::string_view name);

// The errors the module sees.
namespace wasi_errno {
inline constexpr int32_t success = 0;
inline constexpr int32_t badf = 8;
inline constexpr int32_t fault = 21;
inline constexpr int32_t inval = 28;
inline constexpr int32_t nospc = 51;
inline constexpr int32_t notdir = 54;
inline constexpr int32_t notsock = 57;
inline constexpr int32_t notsup = 58;
inline constexpr int32_t spipe = 70;
}  // namespace wasi_errno

struct WasiSettings {
  std::string stdin_bytes;
  size_t stdout_capacity = 32u << 20;
  size_t stderr_capacity = 65536;
  uint64_t wall_clock_nanos = 0;  // what every wall-clock reading returns
};

class WasiHost {
 public:
  explicit WasiHost(WasiSettings settings);

  // Runs function `id` of the interface. Returns false when the run must end
  // now: the module asked to exit, or its time ran out while it waited.
  bool call(uint32_t id, std::span<const js::WasmValue> args, js::GuestMemory memory, js::WasmValue& result);

  // Wakes a module waiting in poll_oneoff and makes every later wait end at
  // once: its deadline has passed. Callable from any thread.
  void interrupt();
  bool interrupted() const { return interrupted_.load(); }

  std::optional<int32_t> exit_code() const { return exit_code_; }
  const std::string& stdout_bytes() const { return stdout_; }
  const std::string& stderr_bytes() const { return stderr_; }

 private:
  int32_t dispatch(uint32_t id, std::span<const js::WasmValue> args, js::GuestMemory memory, bool& stop);
  int32_t fd_write(int32_t fd, uint32_t iovs, uint32_t count, uint32_t written_ptr, js::GuestMemory memory);
  int32_t fd_read(int32_t fd, uint32_t iovs, uint32_t count, uint32_t read_ptr, js::GuestMemory memory);
  int32_t poll_oneoff(uint32_t in, uint32_t out, uint32_t count, uint32_t events_ptr, js::GuestMemory memory,
                      bool& stop);
  int32_t clock_time_get(uint32_t id, uint32_t time_ptr, js::GuestMemory memory);
  int32_t random_get(uint32_t buf, uint32_t length, js::GuestMemory memory);
  bool is_open(int32_t fd) const { return fd >= 0 && fd <= 2 && !closed_[fd]; }
  // Waits until `until` or an interrupt; false when interrupted.
  bool wait_until(std::chrono::steady_clock::time_point until);

  WasiSettings settings_;
  size_t stdin_pos_ = 0;
  std::string stdout_;
  std::string stderr_;
  uint64_t random_pos_ = 0;
  bool closed_[3] = {false, false, false};
  uint16_t fd_flags_[3] = {0, 0, 0};
  std::optional<int32_t> exit_code_;

  std::atomic<bool> interrupted_{false};
  std::mutex wait_mutex_;
  std::condition_variable wait_cv_;
};

}  // namespace qm::wasm
