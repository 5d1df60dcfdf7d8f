// What the importer tests share: a scratch directory with files written into
// it, and the value tree of a written layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qm-import/frame.h"
#include "qm-spec/toml.h"

namespace qm::test {

class ImportDir {
 public:
  ImportDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-import-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  ~ImportDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ImportDir(const ImportDir&) = delete;
  ImportDir& operator=(const ImportDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path write(const std::string& relative, const std::string& text) const {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  std::filesystem::path root_;
};

// The layer as a value tree, date-times as marker objects.
inline Json layer_value(const ImportedFile& file) {
  Result<Json> value = read_toml_config(file.content, /*nonfinite_as_null=*/false);
  EXPECT_TRUE(value.ok()) << file.content;
  return value.ok() ? *value : Json();
}

inline Json instances_of(const ImportedFile& file) { return layer_value(file)["spec"]["instances"]; }

inline std::string test_data(const std::string& relative) { return std::string(QM_TEST_DATA) + "/" + relative; }

}  // namespace qm::test
