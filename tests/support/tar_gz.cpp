#include "support/tar_gz.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qm::test {
namespace {

constexpr size_t kBlock = 512;

void put_field(std::string& header, size_t offset, size_t width, const std::string& text) {
  std::memcpy(header.data() + offset, text.data(), std::min(width, text.size()));
}

// An octal number of width - 1 digits and a NUL.
void put_octal(std::string& header, size_t offset, size_t width, unsigned long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llo", static_cast<int>(width - 1), value);
  put_field(header, offset, width - 1, buffer);
}

}  // namespace

std::string tar_stream(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    if (entry.path.size() > 100) throw std::invalid_argument("tar entry path over 100 bytes");
    std::string header(kBlock, '\0');
    put_field(header, 0, 100, entry.path);
    put_octal(header, 100, 8, entry.type == '5' ? 0755 : 0644);
    put_octal(header, 108, 8, 0);
    put_octal(header, 116, 8, 0);
    const bool has_data = entry.type == '0' || entry.type == '\0' || entry.type == '7' || entry.type == 'L' ||
                          entry.type == 'x' || entry.type == 'g';
    put_octal(header, 124, 12, has_data ? entry.content.size() : 0);
    put_octal(header, 136, 12, 0);
    header[156] = entry.type;
    put_field(header, 157, 100, entry.link_name);
    put_field(header, 257, 6, std::string("ustar\0", 6));
    put_field(header, 263, 2, "00");
    // The checksum is taken with its own field read as spaces.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    std::memcpy(header.data() + 148, checksum, 7);
    out += header;
    if (has_data) {
      out += entry.content;
      out.append((kBlock - entry.content.size() % kBlock) % kBlock, '\0');
    }
  }
  out.append(2 * kBlock, '\0');
  return out;
}

std::string gzip(const std::string& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

std::string tar_gz(const std::vector<TarEntry>& entries) { return gzip(tar_stream(entries)); }

}  // namespace qm::test
