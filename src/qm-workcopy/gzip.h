// A gzip decompressor over bytes in memory that hands out the inflated
// stream piece by piece, refusing to go past a bound on its total size.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "qm-core/result.h"

namespace qm {

class GzipStream {
 public:
  // `input` must outlive the stream; at most `max_output` bytes come out.
  GzipStream(std::string_view input, uint64_t max_output);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Appends up to `count` inflated bytes to `out`; fewer only at the end of
  // the stream. Fails on data that is not gzip, corrupt or cut short, and
  // once the output would pass the bound.
  Result<size_t> read(std::string& out, size_t count);

 private:
  Status fill();

  std::string_view input_;
  uint64_t max_output_;
  uint64_t produced_ = 0;
  z_stream stream_{};
  bool initialised_ = false;
  bool finished_ = false;
  std::string buffer_;  // inflated, not handed out yet
  size_t buffer_pos_ = 0;
};

}  // namespace qm
