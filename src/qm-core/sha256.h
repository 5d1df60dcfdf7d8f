// SHA-256 (FIPS 180-4) of our own: module digests and other checks need it
// on paths where no crypto library is loaded (commands that start without
// OpenSSL stay that way).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest of everything given; the object is spent afterwards.
  std::array<std::uint8_t, 32> finish();

 private:
  // Runs the compression function over `count` blocks of 64 bytes.
  void blocks(const std::uint8_t* data, std::size_t count);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes given so far
};

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);
// The digest in lower-case hexadecimal (64 characters).
std::string sha256_hex(std::string_view bytes);

}  // namespace qm
