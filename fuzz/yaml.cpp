// YAML texts into the value tree.
#include "fuzz_support.h"
#include "qm-core/text.h"
#include "qm-import/yaml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = qm::fuzz::as_text(data, size);
  auto value = qm::read_yaml_document(text);
  if (value.ok() && qm::is_valid_utf8(text)) {
    // What a valid UTF-8 text gives is text that serialises as JSON.
    std::string dumped = value->dump(-1, ' ', false, qm::Json::error_handler_t::strict);
    qm::fuzz::require(qm::is_valid_utf8(dumped), "a UTF-8 document reads as UTF-8 values");
  }
  return 0;
}
