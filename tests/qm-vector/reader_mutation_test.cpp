// Seeded, bounded mutations of real configurations through the readers and
// converters: every outcome is a result or an error in the readers' words,
// never a crash, a hang or an escaping exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "../qm-import/import_test_support.h"
#include "qm-core/file.h"
#include "qm-import/telegraf.h"
#include "qm-vector/vector_import.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStructural = "[]{}:,-&*!|>'\"#\n \t=.$\\0x~?%@`";

std::string mutate(std::string text, std::mt19937& rng) {
  auto pick = [&](size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(rng); };
  int steps = 1 + static_cast<int>(pick(4));
  for (int step = 0; step < steps; ++step) {
    size_t at = pick(text.size() + 1);
    switch (pick(6)) {
      case 0:  // a structural character in place of another
        if (at < text.size()) text[at] = kStructural[pick(kStructural.size())];
        break;
      case 1:  // a structural character more
        text.insert(at, 1, kStructural[pick(kStructural.size())]);
        break;
      case 2:  // a run removed
        text.erase(at, pick(64));
        break;
      case 3:  // a run repeated (repeated keys, anchors, tables)
        if (at < text.size()) {
          std::string run = text.substr(at, 1 + pick(80));
          text.insert(at, run);
        }
        break;
      case 4:  // any byte
        if (at < text.size()) text[at] = static_cast<char>(pick(256));
        break;
      default:  // the end cut off
        text.resize(at);
        break;
    }
  }
  return text;
}

std::vector<fs::path> fixture_files(const std::string& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(test::test_data(dir)))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Large inputs get fewer rounds; together they stay a few seconds long.
int rounds_for(size_t size) { return size > 100000 ? 20 : 400; }

TEST(ReaderMutation, VectorReadersAndConversionStayInTheirErrors) {
  std::mt19937 rng(20261226);
  for (const fs::path& path : fixture_files("import/vector")) {
    Result<std::string> text = read_file(path);
    ASSERT_TRUE(text.ok());
    std::string source = path.filename().string();
    for (int round = 0; round < rounds_for(text->size()); ++round) {
      std::string mutated = mutate(*text, rng);
      Result<Json> config = read_vector_config(source, mutated);
      if (!config.ok()) {
        std::string message = config.error().display_alternate();
        EXPECT_TRUE(message.starts_with(source + ": ")) << message;
        continue;
      }
      Result<ImportedFile> file = convert_vector_config(source, std::move(*config), {});
      if (file.ok()) {
        EXPECT_EQ(file->source, source);
      }
    }
  }
}

TEST(ReaderMutation, TelegrafConversionStaysInItsErrors) {
  std::mt19937 rng(1226);
  for (const fs::path& path : fixture_files("import/telegraf")) {
    Result<std::string> text = read_file(path);
    ASSERT_TRUE(text.ok());
    for (int round = 0; round < rounds_for(text->size()); ++round) {
      Result<ImportedFile> file = convert_telegraf_config("t.conf", mutate(*text, rng), {});
      if (!file.ok()) {
        EXPECT_TRUE(file.error().display_alternate().starts_with("t.conf: ")) << file.error().display_alternate();
      }
    }
  }
}

TEST(ReaderMutation, YamlTextsAsOtherFormatsAndBack) {
  // The same bytes through every reader: YAML-ish text as TOML and JSON.
  std::mt19937 rng(7);
  for (const fs::path& path : fixture_files("import/vector")) {
    Result<std::string> text = read_file(path);
    ASSERT_TRUE(text.ok());
    for (int round = 0; round < 40; ++round) {
      std::string mutated = mutate(*text, rng);
      for (const char* source : {"x.yaml", "x.toml", "x.json"}) {
        Result<Json> config = read_vector_config(source, mutated);
        if (config.ok()) {
          EXPECT_TRUE(config->is_object());
        }
      }
    }
  }
}

}  // namespace
}  // namespace qm
