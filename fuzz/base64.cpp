// Strict base64: every byte string has exactly one accepted form.
#include <string>

#include "fuzz_support.h"
#include "qm-core/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = qm::fuzz::as_text(data, size);
  auto decoded = qm::decode_base64(input);
  if (decoded.ok()) qm::fuzz::require(qm::encode_base64(*decoded) == input, "an accepted text is the canonical form");
  const std::string encoded = qm::encode_base64(input);
  auto back = qm::decode_base64(encoded);
  qm::fuzz::require(back.ok() && *back == input, "decoding an encoding gives the bytes back");
  return 0;
}
