// Vector configurations: read as TOML, JSON or YAML by their name, then
// converted into a Layer document.
#include <string>

#include "fuzz_support.h"
#include "qm-core/text.h"
#include "qm-vector/vector_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the format, the rest is the configuration.
  static const char* const kNames[] = {"vector.yaml", "vector.toml", "vector.json"};
  const std::string source = kNames[data[0] % 3];
  const std::string_view text = qm::fuzz::as_text(data + 1, size - 1);
  // The import reads only configurations that are UTF-8 text.
  if (!qm::is_valid_utf8(text)) return 0;
  auto config = qm::read_vector_config(source, text);
  if (!config.ok()) return 0;
  static const qm::ImportOptions options;
  auto file = qm::convert_vector_config(source, qm::strip_nulls(std::move(*config)), options);
  if (file.ok()) qm::fuzz::require(qm::is_valid_utf8(file->content), "a written Layer is UTF-8");
  return 0;
}
