// Seeded mutations of revision archives and of command-line paths: whatever
// the bytes, the reader ends with a value or an error, and nothing it
// accepts leads outside the working copy.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "qm-workcopy/archive.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/paths.h"
#include "qm-workcopy/spec_file.h"
#include "support/tar_gz.h"
#include "workcopy_test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr int kIterations = 3000;
constexpr ArchiveLimits kSmallLimits{1 << 20, 200};

// A path that stays below the root whatever root it is joined to.
bool stays_inside(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  for (const std::string& part : path_component_strings(path))
    if (part == ".." || part == "." || part == "/") return false;
  return true;
}

void mutate(std::string& bytes, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> byte(0, 255);
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < edits && !bytes.empty(); ++i) {
    const size_t at = random() % bytes.size();
    switch (kind(random)) {
      case 0:
        bytes[at] = static_cast<char>(byte(random));
        break;
      case 1:
        bytes[at] ^= static_cast<char>(1 << (random() % 8));
        break;
      case 2:
        bytes.erase(at, 1 + random() % 64);
        break;
      default:
        bytes.insert(at, std::string(1 + random() % 16, static_cast<char>(byte(random))));
        break;
    }
  }
}

void check_accepted(const Result<SpecFiles>& files) {
  if (!files.ok()) return;
  for (const auto& [path, content] : *files) {
    EXPECT_TRUE(is_valid_spec_path(path)) << path;
    EXPECT_TRUE(stays_inside(path)) << path;
  }
}

TEST(ArchiveMutation, NoCrashAndNoPathOutsideTheTree) {
  auto entry = [](std::string path, std::string content, char type = '0') {
    return test::TarEntry{std::move(path), std::move(content), type, ""};
  };
  const std::string tar = test::tar_stream({
      entry("layers/", "", '5'),
      entry("layers/a.toml", "x = 1\n"),
      entry("././@LongLink", "routes/" + std::string(110, 'r') + ".toml", 'L'),
      entry("routes/r", "long"),
      entry("PaxHeaders/p", "25 path=bundles/pax.toml\n", 'x'),
      entry("bundles/p", "pax"),
      entry("layers/link.toml", "", '2'),
      entry("settings/s.toml", std::string(3000, 's')),
  });
  const std::string gz = test::gzip(tar);
  ASSERT_EQ(unpack_bundle(gz)->size(), 4u);

  std::mt19937 random(20261226);
  for (int i = 0; i < kIterations; ++i) {
    // Mutations of the tar stream reach the tar reader; mutations of the
    // compressed bytes reach the decompressor.
    std::string mutated_tar = tar;
    mutate(mutated_tar, random);
    check_accepted(unpack_bundle(test::gzip(mutated_tar), kSmallLimits));
    std::string mutated_gz = gz;
    mutate(mutated_gz, random);
    check_accepted(unpack_bundle(mutated_gz, kSmallLimits));
  }
}

TEST(PathMutation, ResolvedPathsAndWritesStayInsideTheRoot) {
  test::ScratchDir dir;
  const fs::path root = dir / "ws";
  const fs::path outside = dir / "outside";
  fs::create_directories(root / "layers/deep");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root / "layers/escape");
  const WorkingCopy copy{root, {}};
  const std::vector<std::string> parts = {"..",      ".",      "",   "layers", "deep", "escape", "ws",
                                          "outside", "a.toml", "\\", "x",      "/",    "..."};
  const std::vector<fs::path> cwds = {root, root / "layers", root / "layers/deep", dir.path(), "/"};
  std::mt19937 random(4242);
  for (int i = 0; i < kIterations; ++i) {
    std::string argument;
    const int count = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < count; ++k) {
      if (k > 0 || random() % 4 == 0) argument += '/';
      argument += parts[random() % parts.size()];
    }
    const fs::path& cwd = cwds[random() % cwds.size()];
    auto resolved = resolve_spec_path(copy, cwd, argument);
    if (!resolved.ok()) continue;
    for (const std::string& part : path_component_strings(*resolved)) {
      ASSERT_NE(part, "..") << argument;
      ASSERT_NE(part, "/") << argument;
    }
    if (resolved->empty()) continue;
    // Writing what resolved never lands outside, even through the link.
    (void)write_file_under(root, *resolved, "x");
    ASSERT_TRUE(fs::is_empty(outside)) << argument << " -> " << *resolved;
  }
}

}  // namespace
}  // namespace qm
