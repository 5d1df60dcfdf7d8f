#include "qm-workcopy/archive.h"

#include <fmt/format.h>

#include "qm-core/text.h"
#include "qm-workcopy/gzip.h"
#include "qm-workcopy/spec_file.h"
#include "qm-workcopy/tar.h"

namespace qm {
namespace {

// Reads the stream to its end, so that a cut or damaged gzip trailer after
// the last tar block is still found.
Status drain(GzipStream& gzip) {
  std::string rest;
  for (;;) {
    rest.clear();
    QM_TRY_ASSIGN(size_t got, gzip.read(rest, 64 * 1024));
    if (got == 0) return {};
  }
}

}  // namespace

Result<SpecFiles> unpack_bundle(std::string_view archive, const ArchiveLimits& limits) {
  GzipStream gzip(archive, limits.max_inflated_bytes);
  TarReader tar([&](std::string& out, size_t count) { return gzip.read(out, count); }, limits.max_entries);
  SpecFiles files;
  for (;;) {
    QM_TRY_ASSIGN(std::optional<TarEntry> entry, tar.next());
    if (!entry) {
      QM_TRY(drain(gzip));
      return files;
    }
    if (entry->type != '0' && entry->type != '\0') continue;
    if (!is_valid_utf8(entry->path)) return Error::msg("tar entry path is not valid UTF-8");
    if (!is_valid_spec_path(entry->path))
      return Error::msg(fmt::format("archive contains an invalid path {}", entry->path));
    QM_TRY_ASSIGN(std::string content, tar.read_content());
    files.insert_or_assign(std::move(entry->path), std::move(content));
  }
}

}  // namespace qm
