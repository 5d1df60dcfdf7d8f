// Revision archives for tests: a gzip-compressed tar stream (ustar headers)
// built from entries in memory, as the service sends them.
#pragma once

#include <string>
#include <vector>

namespace qm::test {

struct TarEntry {
  std::string path;  // at most 100 bytes (no long-name extension is written)
  std::string content;
  char type = '0';        // '0' file, '5' directory, '2' symbolic link, '1' hard link, 'L' GNU long
                          // name, 'x' PAX records (content written for 0, 7, L, x, g)
  std::string link_name;  // for links
};

// The entries in order, then the two zero blocks that end an archive, all
// gzip-compressed.
std::string tar_gz(const std::vector<TarEntry>& entries);

// The tar stream alone, uncompressed.
std::string tar_stream(const std::vector<TarEntry>& entries);

// Gzip-compresses bytes.
std::string gzip(const std::string& bytes);

}  // namespace qm::test
