// Reading and writing the WebAssembly binary format: the cursor over a
// module's bytes (a failure sticks and ends the input) and LEB128 output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qm::wasm {

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool done() const { return pos_ >= bytes_.size(); }
  size_t pos() const { return pos_; }
  bool failed() const { return failed_; }

  uint8_t byte() {
    if (pos_ >= bytes_.size()) return fail();
    return bytes_[pos_++];
  }
  uint64_t leb(unsigned max_bits = 32) {
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (shift >= max_bits + 7) return fail();
      uint8_t b = byte();
      if (failed_) return 0;
      value |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) break;
    }
    return value;
  }
  std::string name() {
    uint64_t n = leb();
    if (failed_ || n > bytes_.size() - pos_) return fail(), std::string();
    std::string out(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return out;
  }
  // The bytes read from `from` up to the cursor.
  std::span<const uint8_t> since(size_t from) const { return bytes_.subspan(from, pos_ - from); }
  std::span<const uint8_t> take(uint64_t n) {
    if (failed_ || n > bytes_.size() - pos_) return fail(), std::span<const uint8_t>();
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  uint8_t fail() {
    failed_ = true;
    pos_ = bytes_.size();
    return 0;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// The next section's id and payload; false when it is cut short.
inline bool read_section(Reader& r, uint8_t& id, std::span<const uint8_t>& payload) {
  id = r.byte();
  uint64_t size = r.leb();
  payload = r.take(size);
  return !r.failed();
}

inline void put_leb(std::vector<uint8_t>& out, uint64_t value) {
  do {
    uint8_t b = value & 0x7f;
    value >>= 7;
    if (value) b |= 0x80;
    out.push_back(b);
  } while (value);
}

}  // namespace qm::wasm
