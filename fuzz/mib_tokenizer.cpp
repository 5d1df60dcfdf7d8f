// The lexical layer of the MIB reader.
#include <string>

#include "fuzz_support.h"
#include "qm-core/text.h"
#include "qm-mib/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader hands the tokenizer well-formed UTF-8.
  const std::string text = qm::lossy_utf8(qm::fuzz::as_text(data, size));
  const auto tokens = qm::tokenize_mib(text);
  (void)tokens;
  return 0;
}
