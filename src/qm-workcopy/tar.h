// A reader of tar streams (ustar, GNU and PAX forms) pulling its bytes from
// a source, so that entries can be taken one by one as they inflate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qm-core/result.h"

namespace qm {

// Appends up to `count` bytes to the text; fewer only at the end.
using TarSource = std::function<Result<size_t>(std::string& out, size_t count)>;

struct TarEntry {
  char type = '0';   // the header's type flag, NUL kept as '\0'
  std::string path;  // with the ustar prefix, GNU long name and PAX path applied
  uint64_t size = 0;
};

class TarReader {
 public:
  // `max_entries` counts every header, extension headers too.
  TarReader(TarSource source, uint64_t max_entries);

  // The next entry other than an extension header, or none at the end of
  // the archive. The previous entry's content is skipped if it was not read.
  Result<std::optional<TarEntry>> next();
  // The whole content of the entry `next` returned.
  Result<std::string> read_content();

 private:
  Status read_exact(std::string& out, size_t count, const char* what);
  Status skip_content();
  Result<std::string> read_extension(uint64_t size);

  TarSource source_;
  uint64_t max_entries_;
  uint64_t entries_ = 0;
  uint64_t pending_ = 0;  // content bytes of the current entry not read yet
  uint64_t padding_ = 0;  // then the padding to the next block
};

}  // namespace qm
