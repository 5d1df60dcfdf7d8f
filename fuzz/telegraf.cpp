// Telegraf configurations into Layer documents.
#include <string>

#include "fuzz_support.h"
#include "qm-core/text.h"
#include "qm-import/telegraf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = qm::fuzz::as_text(data, size);
  // The import reads only configurations that are UTF-8 text.
  if (!qm::is_valid_utf8(text)) return 0;
  static const qm::ImportOptions options;
  auto file = qm::convert_telegraf_config("telegraf.d/fuzz.conf", text, options);
  if (file.ok()) qm::fuzz::require(qm::is_valid_utf8(file->content), "a written Layer is UTF-8");
  return 0;
}
