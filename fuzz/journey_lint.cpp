// Journey scripts: tokenized, then linted.
#include <variant>

#include "fuzz_support.h"
#include "qm-journey/script_lint.h"
#include "qm-journey/script_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto tokens = qm::tokenize_journey_script(qm::fuzz::as_text(data, size));
  if (auto* list = std::get_if<std::vector<qm::ScriptToken>>(&tokens)) {
    const auto messages = qm::lint_journey_tokens(*list);
    (void)messages;
  }
  return 0;
}
