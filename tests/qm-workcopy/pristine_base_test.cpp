#include "qm-workcopy/pristine_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "qm-workcopy/store.h"
#include "workcopy_test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::put_file;
using test::ScratchDir;
using ::testing::HasSubstr;

std::string pack_of(const SpecFiles& files) {
  std::vector<std::pair<std::string_view, std::string_view>> entries(files.begin(), files.end());
  std::string text = base_pack_index(entries);
  for (const auto& [path, content] : files) text += content;
  return text;
}

std::string failure_of(const fs::path& root) {
  auto files = read_base_tree(root);
  return files.ok() ? "ok" : files.error().display_alternate();
}

// Each file the walk gives, with its status.
std::vector<std::pair<std::string, SpecFileStat>> walked(const fs::path& root, bool* packed = nullptr) {
  std::vector<std::pair<std::string, SpecFileStat>> files;
  BaseWalk walk(root);
  for (auto more = walk.next(); more.ok() && *more; more = walk.next()) files.emplace_back(walk.path(), walk.stat());
  if (packed) *packed = walk.packed();
  return files;
}

TEST(PristineBase, APackReadsBackItsFilesAndIgnoresWhatFollowsThem) {
  ScratchDir dir;
  const SpecFiles files{{"bundles/b.toml", ""}, {"layers/a b.toml", "a = 1\n"}, {"layers/z.toml", "z = \"\u00e9\"\n"}};
  for (const std::string tail : {"", "staged for the tree alone\n"}) {
    SCOPED_TRACE(tail);
    put_file(dir / ".quillmarsh/base.pack", pack_of(files) + tail);
    EXPECT_EQ(*read_base_tree(dir.path()), files);
    bool packed = false;
    const auto stats = walked(dir.path(), &packed);
    EXPECT_TRUE(packed);
    ASSERT_EQ(stats.size(), 3u);
    // Every file carries the pack's status with its own size.
    struct stat st;
    ASSERT_EQ(::stat((dir / ".quillmarsh/base.pack").c_str(), &st), 0);
    EXPECT_EQ(stats[1].first, "layers/a b.toml");
    EXPECT_EQ(stats[1].second.size, 6u);
    EXPECT_EQ(stats[1].second.inode, uint64_t(st.st_ino));
    EXPECT_EQ(stats[2].second.inode, uint64_t(st.st_ino));
  }
}

TEST(PristineBase, ADamagedPackIsAnErrorNeverAGuess) {
  const std::string header = "quillctl base 1\n";
  const struct {
    const char* name;
    std::string pack;
    const char* why;
  } cases[] = {
      {"another format", "quillctl base 2\n0\n", "it does not start as a pristine base does"},
      {"no count", header + "x\n", "its file count is damaged"},
      {"more files than bytes", header + "99\n1 a.toml\n", "its file count is damaged"},
      {"an index line without a size", header + "1\na.toml\n", "its index is damaged"},
      {"paths out of order", header + "2\n1 b.toml\n1 a.toml\nab", "its index is damaged"},
      {"a path twice", header + "2\n1 a.toml\n1 a.toml\nab", "its index is damaged"},
      {"a path leaving the root", header + "1\n1 ../a.toml\na", "its index is damaged"},
      {"contents cut short", header + "2\n1 a.toml\n5 b.toml\nab", "it is shorter than its index says"},
      {"a content that is not UTF-8", header + "1\n2 a.toml\n\xff\xfe", "a.toml did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    put_file(dir / ".quillmarsh/base.pack", c.pack);
    const std::string message = failure_of(dir.path());
    EXPECT_THAT(message, HasSubstr("reading " + (dir / ".quillmarsh/base.pack").string()));
    EXPECT_THAT(message, HasSubstr(c.why));
  }
}

TEST(PristineBase, TheOlderLayoutIsReadUntilAPackReplacesIt) {
  ScratchDir dir;
  // Only what the tree scan takes counts, as it always did.
  put_file(dir / ".quillmarsh/base/layers/a.toml", "a = 1\n");
  put_file(dir / ".quillmarsh/base/layers/.hidden.toml", "h = 1\n");
  put_file(dir / ".quillmarsh/base/readme.md", "r\n");
  bool packed = true;
  const auto stats = walked(dir.path(), &packed);
  EXPECT_FALSE(packed);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].second.size, 6u);
  EXPECT_EQ(*read_base_tree(dir.path()), (SpecFiles{{"layers/a.toml", "a = 1\n"}}));

  // A conversion stopped before the directory went: the pack is the base.
  put_file(dir / ".quillmarsh/base.pack", pack_of({{"layers/b.toml", "b = 1\n"}}));
  EXPECT_EQ(*read_base_tree(dir.path()), (SpecFiles{{"layers/b.toml", "b = 1\n"}}));

  // No base at all (a first pull stopped early) is an empty one.
  ScratchDir empty;
  EXPECT_EQ(*read_base_tree(empty.path()), SpecFiles{});
}

}  // namespace
}  // namespace qm
