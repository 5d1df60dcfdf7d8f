#include "qm-workcopy/gzip.h"

#include <fmt/format.h>

#include <algorithm>

namespace qm {
namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr int kGzipOnly = 15 + 16;  // window bits with the gzip wrapper, no other

std::string size_text(uint64_t bytes) {
  if (bytes % (1ull << 30) == 0) return fmt::format("{} GiB", bytes >> 30);
  if (bytes % (1ull << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes % (1ull << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

GzipStream::GzipStream(std::string_view input, uint64_t max_output) : input_(input), max_output_(max_output) {
  initialised_ = inflateInit2(&stream_, kGzipOnly) == Z_OK;
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data()));
  stream_.avail_in = static_cast<uInt>(std::min<size_t>(input_.size(), UINT32_MAX));
}

GzipStream::~GzipStream() {
  if (initialised_) inflateEnd(&stream_);
}

Status GzipStream::fill() {
  if (!initialised_) return Error::msg("cannot start the gzip decompressor");
  buffer_.resize(kChunk);
  buffer_pos_ = 0;
  size_t have = 0;
  while (have == 0 && !finished_) {
    stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    stream_.avail_out = static_cast<uInt>(buffer_.size());
    const int rc = inflate(&stream_, Z_NO_FLUSH);
    have = buffer_.size() - stream_.avail_out;
    const size_t consumed = reinterpret_cast<const char*>(stream_.next_in) - input_.data();
    if (rc == Z_STREAM_END) {
      // Members may follow one another; anything else after the last is an error.
      if (consumed < input_.size()) {
        if (inflateReset(&stream_) != Z_OK) return Error::msg("invalid gzip data");
        stream_.avail_in = static_cast<uInt>(std::min<size_t>(input_.size() - consumed, UINT32_MAX));
      } else {
        finished_ = true;
      }
    } else if (rc == Z_BUF_ERROR && stream_.avail_in == 0) {
      if (consumed < input_.size()) {
        stream_.avail_in = static_cast<uInt>(std::min<size_t>(input_.size() - consumed, UINT32_MAX));
      } else if (have == 0) {
        return Error::msg("truncated gzip input");
      }
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return Error::msg(fmt::format("invalid gzip data: {}", stream_.msg ? stream_.msg : "corrupt stream"));
    } else if (rc == Z_OK && stream_.avail_in == 0 && consumed >= input_.size() && have == 0) {
      return Error::msg("truncated gzip input");
    }
  }
  produced_ += have;
  if (produced_ > max_output_)
    return Error::msg(fmt::format("the archive inflates to more than {}, the limit", size_text(max_output_)));
  buffer_.resize(have);
  return {};
}

Result<size_t> GzipStream::read(std::string& out, size_t count) {
  size_t given = 0;
  while (given < count) {
    if (buffer_pos_ == buffer_.size()) {
      if (finished_) break;
      QM_TRY(fill());
      if (buffer_.empty()) break;
    }
    const size_t take = std::min(count - given, buffer_.size() - buffer_pos_);
    out.append(buffer_, buffer_pos_, take);
    buffer_pos_ += take;
    given += take;
  }
  return given;
}

}  // namespace qm
