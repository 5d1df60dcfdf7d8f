// What every command body receives: where it runs, how it reaches the
// service, and where it writes.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "qm-commands/transport.h"
#include "qm-core/clock.h"
#include "qm-core/io.h"

namespace qm {

struct CommandContext {
  std::filesystem::path start_dir;  // where the working-copy search begins
  std::filesystem::path cache_dir;
  std::chrono::milliseconds poll_interval{2000};
  std::shared_ptr<Transport> transport;
  std::unique_ptr<Writer> out;
  std::unique_ptr<Writer> err;
  std::unique_ptr<Reader> input;
  bool interactive = false;
  bool json = false;
  bool no_wait = false;
  // Every sleep and deadline of the command (retry waits, operation polls).
  Clock* clock = &system_clock();
};

}  // namespace qm
