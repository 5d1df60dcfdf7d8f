// MIB files read and resolved together: up to three files, cut at NUL
// bytes, so that definitions of one resolve under those of another.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "qm-core/text.h"
#include "qm-mib/mib_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<qm::MibFile> files;
  for (std::string_view part : qm::fuzz::split_parts(qm::fuzz::as_text(data, size), 3)) {
    if (part.empty()) continue;
    files.push_back({"FUZZ-MIB-" + std::to_string(files.size()), qm::lossy_utf8(part)});
  }
  const qm::MibSet set = qm::parse_mib_module(files);
  size_t length = 0;
  for (const auto& object : set.objects) length += object.oid.text().size();
  (void)length;
  return 0;
}
