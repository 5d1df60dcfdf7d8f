// Reads and parses configuration files with the libraries the imports use,
// and does nothing else: TOML (.toml, .conf) with toml++, YAML (.yaml, .yml)
// with yaml-cpp. A directory is walked for such files in name order. Exits 1
// on the first file that does not parse.
//
//   qm-bench-parse FILE_OR_DIR...
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool parse_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string ext = path.extension().string();
  if (ext == ".toml" || ext == ".conf") {
    toml::parse_result parsed = toml::parse(text.str());
    if (!parsed) std::fprintf(stderr, "%s: %s\n", path.c_str(), std::string(parsed.error().description()).c_str());
    return static_cast<bool>(parsed);
  }
  try {
    YAML::Node node = YAML::Load(text.str());
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
    return false;
  }
}

bool wanted(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".toml" || ext == ".conf" || ext == ".yaml" || ext == ".yml";
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> files;
    if (fs::is_directory(argv[i])) {
      for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
        if (entry.is_regular_file() && wanted(entry.path())) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
    } else {
      files.emplace_back(argv[i]);
    }
    for (const fs::path& file : files)
      if (!parse_file(file)) return 1;
  }
  return 0;
}
