#include "qm-workcopy/stat_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "qm-workcopy/checked_overlay.h"
#include "qm-workcopy/spec_file.h"
#include "workcopy_test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::file_text;
using test::put_file;
using test::ScratchDir;

// The changes as status and diff see them, one line per file.
std::string changes_text(const CheckedChanges& changes) {
  std::string text;
  for (const auto& [path, change] : changes) {
    text += path + " " + (change.content ? *change.content : "<deleted>") + " | " +
            change.canonical.value_or("<no canonical>") + " | " + std::to_string(change.findings) + "\n";
  }
  return text;
}

std::string through_index(const WorkingCopy& copy) {
  auto trees = read_changed_trees(copy);
  EXPECT_TRUE(trees.ok()) << trees.error().display_alternate();
  return trees.ok() ? changes_text(check_working_changes(trees->base, std::move(trees->work))) : "";
}

std::string read_everything(const WorkingCopy& copy) {
  return changes_text(check_working_changes(*read_base_tree(copy), *read_working_tree(copy.root)));
}

// Moves the file's modification time back to what it was, as a tool that
// keeps times would.
void keep_mtime(const fs::path& path, const struct stat& before) {
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(StatIndex, NeverChangesWhatStatusAndDiffFind) {
  ScratchDir dir;
  const fs::path root = dir / "wc";
  SpecFiles files;
  for (int i = 0; i < 12; ++i) {
    const std::string path = "layers/f" + std::to_string(i) + ".toml";
    files[path] = std::get<std::string>(canonical_spec_text(path, test::layer_text("f" + std::to_string(i))));
  }
  auto copy = checkout_revision(root, 12, files);
  ASSERT_TRUE(copy.ok());
  // Files written within the clock's granularity are never recorded; these
  // are old enough once this much time has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_EQ(through_index(*copy), "");
  const fs::path index = root / ".quillmarsh/stat-index";
  ASSERT_TRUE(fs::exists(index));
  EXPECT_NE(file_text(index).find("layers/f11.toml"), std::string::npos);
  const std::string recorded = file_text(index);

  // Edits after the index was written, one of them the same size with its
  // modification time put back.
  struct stat before;
  ASSERT_EQ(::stat((root / "layers/f1.toml").c_str(), &before), 0);
  std::string same_size = files["layers/f1.toml"];
  same_size[same_size.find("platform")] = 'P';
  put_file(root / "layers/f1.toml", same_size);
  keep_mtime(root / "layers/f1.toml", before);
  put_file(root / "layers/f2.toml", test::layer_text("f2", "20s"));
  put_file(root / "layers/f3.toml", "x = = 1");
  fs::remove(root / "layers/f4.toml");
  put_file(root / "layers/new.toml", test::layer_text("new"));
  const std::string reordered = "kind = \"Layer\"\napiVersion = \"v1alpha1\"\n" +
                                files["layers/f5.toml"].substr(files["layers/f5.toml"].find("\n\n") + 2);
  put_file(root / "layers/f5.toml", reordered);
  const std::string expected = read_everything(*copy);
  ASSERT_NE(expected.find("layers/f1.toml"), std::string::npos);
  ASSERT_EQ(expected.find("layers/f5.toml"), std::string::npos);

  const struct {
    const char* name;
    std::optional<std::string> index;  // none: no index file
  } cases[] = {
      {"without an index", std::nullopt},
      {"with the index of before the edits", recorded},
      {"with a damaged index", recorded.substr(0, recorded.size() / 2)},
      {"with an index of another format", "quillctl stat index 9\n" + recorded.substr(recorded.find('\n') + 1)},
      {"with garbage", std::string("\x01\x02 not an index\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(index);
    if (c.index) put_file(index, *c.index);
    EXPECT_EQ(through_index(*copy), expected);
    // And again with the index this run left.
    EXPECT_EQ(through_index(*copy), expected);
  }

  // An index that vouches for f1's edit as the files stand now is trusted
  // only on the device it was made on.
  auto stat_fields = [](const fs::path& path, uint64_t device_shift) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    auto ns = [](const struct timespec& t) { return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec); };
    return std::to_string(st.st_size) + " " + std::to_string(ns(st.st_mtim)) + " " + std::to_string(ns(st.st_ctim)) +
           " " + std::to_string(st.st_ino) + " " + std::to_string(uint64_t(st.st_dev) + device_shift) + " ";
  };
  for (const uint64_t shift : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(shift == 0 ? "this device" : "another device");
    put_file(index, "quillctl stat index 2\n" + stat_fields(root / "layers/f1.toml", shift) +
                        stat_fields(root / ".quillmarsh/base/layers/f1.toml", shift) + "layers/f1.toml\n");
    EXPECT_EQ(through_index(*copy).find("layers/f1.toml") != std::string::npos, shift != 0);
  }

  // A copy of the working copy elsewhere (other inodes) is read afresh.
  const fs::path other = dir / "other";
  fs::copy(root, other, fs::copy_options::recursive);
  auto moved = find_working_copy(other);
  ASSERT_TRUE(moved.ok() && moved->has_value());
  EXPECT_EQ(through_index(**moved), read_everything(**moved));
}

}  // namespace
}  // namespace qm
