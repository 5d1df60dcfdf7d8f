#include "mib_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "qm-core/file.h"

namespace qm {

std::vector<MibFile> read_mib_dir(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".txt") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<MibFile> files;
  for (const auto& path : paths) {
    auto text = read_file(path);
    EXPECT_TRUE(text.ok()) << path;
    if (text.ok()) files.push_back({path.filename().string(), std::move(*text)});
  }
  return files;
}

const MibObject* find_object(const MibSet& set, std::string_view name) {
  for (const auto& o : set.objects) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

MibFile read_test_mib(const std::string& name) {
  auto text = read_file(net_snmp_mib_dir() / name);
  EXPECT_TRUE(text.ok()) << name;
  return {name, text.ok() ? std::move(*text) : std::string()};
}

}  // namespace qm
