// Service answers read without a tree: the check accepts exactly what the
// JSON library's parser accepts within the nesting bound, and the values
// and pretty text made from checked text are the library's own.
#include <string>

#include "fuzz_support.h"
#include "qm-core/json.h"
#include "qm-core/json_text.h"

namespace {

constexpr size_t kDepth = 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = qm::fuzz::as_text(data, size);
  const qm::JsonDocumentText document = qm::check_json_document(input, kDepth);
  const bool within = input.find('\0') == std::string_view::npos && qm::json_nesting_within(input, kDepth);
  const qm::Json value = within ? qm::Json::parse(input, nullptr, false) : qm::Json();
  const bool accepted = within && !value.is_discarded();
  qm::fuzz::require(document.valid == accepted, "the check accepts what the library parses");
  if (!accepted) return 0;
  qm::fuzz::require(qm::json_from_text(document.value).dump() == value.dump(), "a value reads as the library's");
  std::string pretty;
  qm::append_pretty_json(pretty, document.value, 0);
  qm::fuzz::require(pretty == value.dump(2, ' ', false, qm::Json::error_handler_t::replace),
                    "the pretty text is the library's");
  return 0;
}
