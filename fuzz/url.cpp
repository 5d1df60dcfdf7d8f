// Absolute URLs: a parsed URL's serialised form parses to itself.
#include <string>

#include "fuzz_support.h"
#include "qm-core/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = qm::fuzz::as_text(data, size);
  (void)qm::has_explicit_port(input);
  auto url = qm::parse_url(input);
  if (!url.ok()) return 0;
  const std::string href = url->serialize();
  auto again = qm::parse_url(href);
  qm::fuzz::require(again.ok(), "a serialised URL parses");
  qm::fuzz::require(again->serialize() == href, "a serialised URL is its own serialisation");
  (void)url->host_and_port();
  return 0;
}
