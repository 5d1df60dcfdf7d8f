// A scratch directory per test and small file helpers for the working-copy
// tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qm::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-workcopy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

inline void put_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The file's content, or "<missing>".
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A canonical Layer document named `name` whose one instance has `interval`.
inline std::string layer_text(const std::string& name, const std::string& interval = "10s") {
  return "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"" + name +
         "\"\nowner = \"platform\"\n\n[spec]\nprecedence = 10\nagentKind = \"telegraf\"\nselector = {}\n\n"
         "[spec.instances.\"inputs.cpu\"]\noptions = { interval = \"" +
         interval + "\" }\n";
}

}  // namespace qm::test
