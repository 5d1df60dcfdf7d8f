#include "qm-workcopy/store.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <variant>

#include "qm-workcopy/files.h"
#include "qm-workcopy/spec_file.h"
#include "workcopy_test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::file_text;
using test::put_file;
using test::ScratchDir;
using ::testing::HasSubstr;

std::string canonical(const std::string& path, const std::string& text) {
  return std::get<std::string>(canonical_spec_text(path, text));
}

std::string failure(const Status& status) { return status.ok() ? "ok" : status.error().display_alternate(); }

TEST(FindWorkingCopy, WalksUpToTheInnermostBaseRecord) {
  ScratchDir dir;
  put_file(dir / "wc/.quillmarsh/base.json", "{\"revision\": 3}");
  fs::create_directories(dir / "wc/a/b");
  auto found = find_working_copy(dir / "wc/a/b");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->root, dir / "wc");
  EXPECT_EQ((*found)->base.revision, 3);

  // A nested copy wins; a `.quillmarsh` without base.json does not stop the walk.
  put_file(dir / "wc/a/.quillmarsh/base.json", "{\"revision\": 4}");
  fs::create_directories(dir / "wc/a/b/.quillmarsh/base");
  EXPECT_EQ((*find_working_copy(dir / "wc/a/b"))->root, dir / "wc/a");

  auto none = require_working_copy(dir.path());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display_alternate(), "not in a working copy (run `quillctl spec pull` first)");
  EXPECT_FALSE(none.error().is<UsageError>());

  put_file(dir / "bad/.quillmarsh/base.json", "{\"revision\": \"12\"}");
  auto bad = find_working_copy(dir / "bad");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().display_alternate(),
              HasSubstr("reading " + (dir / "bad/.quillmarsh/base.json").string() + ": invalid type: string"));
  put_file(dir / "trail/.quillmarsh/base.json", "{\"revision\": 1} x");
  EXPECT_FALSE(find_working_copy(dir / "trail").ok());
}

TEST(ReadSpecTree, SeesOnlyVisibleSpecFiles) {
  ScratchDir dir;
  for (const char* name : {"layers/a.toml", "layers/.hidden.toml", ".quillmarsh/base/layers/a.toml", "layers/readme.md",
                           "layers/B.TOML", ".git/x.toml", "routes/deep/r.toml"})
    put_file(dir / name, "x");
  fs::create_symlink(dir / "layers/a.toml", dir / "layers/l.toml");
  fs::create_directory_symlink(dir / "routes", dir / "linked");
  auto files = read_spec_tree(dir.path());
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(*files, (SpecFiles{{"layers/a.toml", "x"}, {"routes/deep/r.toml", "x"}}));
  EXPECT_EQ(*read_spec_tree(dir / ".quillmarsh/base"), (SpecFiles{{"layers/a.toml", "x"}}));
  EXPECT_TRUE(read_spec_tree(dir / "missing")->empty());

  put_file(dir / "layers/bad.toml", "\xff");
  auto bad = read_spec_tree(dir.path());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display_alternate(),
            "reading " + (dir / "layers/bad.toml").string() + ": stream did not contain valid UTF-8");
}

TEST(WriteFileUnder, WritesAtomicallyAndNeverThroughLinks) {
  ScratchDir dir;
  ScratchDir outside;
  EXPECT_EQ(failure(write_file_under(dir / "root", "layers/a/x.toml", "one")), "ok");
  EXPECT_EQ(file_text(dir / "root/layers/a/x.toml"), "one");
  ::chmod((dir / "root/layers/a/x.toml").c_str(), 0640);
  EXPECT_EQ(failure(write_file_under(dir / "root", "layers/a/x.toml", "two")), "ok");
  EXPECT_EQ(file_text(dir / "root/layers/a/x.toml"), "two");
  struct stat st;
  ASSERT_EQ(::stat((dir / "root/layers/a/x.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(failure(write_file_under(dir / "root", "secret.env", "k", 0600)), "ok");
  ASSERT_EQ(::stat((dir / "root/secret.env").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "root/layers/a"), fs::directory_iterator()), 1);

  fs::create_directory_symlink(outside.path(), dir / "root/linked");
  fs::create_symlink(outside / "f.toml", dir / "root/f.toml");
  const std::pair<const char*, const char*> links[] = {
      {"linked/x.toml", "linked"}, {"f.toml", "f.toml"}, {"linked/deeper/x.toml", "linked"}};
  for (const auto& [relative, link] : links) {
    EXPECT_EQ(failure(write_file_under(dir / "root", relative, "x")),
              (dir / "root" / link).string() + " is a symbolic link; quillctl does not write through links");
  }
  for (const char* relative : {"../x.toml", "/etc/x.toml", "a//b.toml", "./a.toml", ""})
    EXPECT_THAT(failure(write_file_under(dir / "root", relative, "x")), HasSubstr("not a plain relative path"));
  EXPECT_TRUE(fs::is_empty(outside.path()));

  EXPECT_THAT(failure(write_file_under(dir / "root", "layers", "x")),
              HasSubstr("writing " + (dir / "root/layers").string() + ": Is a directory"));
}

TEST(RemoveFileAndEmptyParents, PrunesUpToTheRoot) {
  ScratchDir dir;
  put_file(dir / "layers/a/x.toml", "x");
  put_file(dir / "routes/a/r.toml", "x");
  put_file(dir / "routes/notes.md", "keep");
  EXPECT_EQ(failure(remove_file_and_empty_parents(dir.path(), "layers/a/x.toml")), "ok");
  EXPECT_FALSE(fs::exists(dir / "layers"));
  EXPECT_EQ(failure(remove_file_and_empty_parents(dir.path(), "routes/a/r.toml")), "ok");
  EXPECT_FALSE(fs::exists(dir / "routes/a"));
  EXPECT_TRUE(fs::exists(dir / "routes/notes.md"));
  EXPECT_EQ(failure(remove_file_and_empty_parents(dir.path(), "gone/x.toml")), "ok");
  EXPECT_TRUE(fs::exists(dir.path()));

  ScratchDir only;
  put_file(only / "x.toml", "x");
  EXPECT_EQ(failure(remove_file_and_empty_parents(only.path(), "x.toml")), "ok");
  EXPECT_TRUE(fs::is_directory(only.path()));  // the root stays, even when empty

  ScratchDir outside;
  put_file(outside / "x.toml", "x");
  fs::create_directory_symlink(outside.path(), dir / "linked");
  EXPECT_THAT(failure(remove_file_and_empty_parents(dir.path(), "linked/x.toml")), HasSubstr("is a symbolic link"));
  EXPECT_TRUE(fs::exists(outside / "x.toml"));
}

class Checkout : public ::testing::Test {
 protected:
  ScratchDir dir;
  fs::path root = dir / "ws";
  std::string a = canonical("layers/a.toml", test::layer_text("a"));
  std::string b = canonical("layers/deep/b.toml", test::layer_text("b"));
};

TEST_F(Checkout, FirstCheckoutWritesTreeBaseAndRecord) {
  auto copy = checkout_revision(root, 12, {{"layers/a.toml", a}, {"layers/deep/b.toml", b}});
  ASSERT_TRUE(copy.ok()) << copy.error().display_alternate();
  EXPECT_EQ(copy->root, root);
  EXPECT_EQ(copy->base, (BaseInfo{12, std::nullopt}));
  EXPECT_EQ(file_text(root / "layers/a.toml"), a);
  EXPECT_EQ(*read_base_tree(root), (SpecFiles{{"layers/a.toml", a}, {"layers/deep/b.toml", b}}));
  EXPECT_FALSE(fs::exists(root / ".quillmarsh/base"));
  EXPECT_EQ(file_text(root / ".quillmarsh/base.json"), "{\n  \"revision\": 12\n}\n");
  EXPECT_TRUE(collect_working_changes(*copy)->empty());
}

TEST_F(Checkout, NextRevisionRemovesWhatItLacksAndKeepsUserFiles) {
  auto first = checkout_revision(root, 12, {{"layers/a.toml", a}, {"layers/deep/b.toml", b}});
  ASSERT_TRUE(first.ok());
  put_file(root / "layers/mine.toml", "mine");
  put_file(root / "notes.txt", "notes");
  auto second = checkout_revision(root, 13, {{"layers/a.toml", b}});
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(fs::exists(root / "layers/deep"));
  EXPECT_EQ(file_text(root / "layers/a.toml"), b);
  EXPECT_EQ(file_text(root / "layers/mine.toml"), "mine");
  EXPECT_EQ(file_text(root / "notes.txt"), "notes");
  EXPECT_EQ(*read_base_tree(*second), (SpecFiles{{"layers/a.toml", b}}));
  EXPECT_FALSE(fs::exists(root / ".quillmarsh/base.new"));
  EXPECT_FALSE(fs::exists(root / ".quillmarsh/base.old"));

  // A file that already holds the revision's content is left as it is.
  // So is a base that already holds it.
  struct stat before, base_before;
  ASSERT_EQ(::stat((root / "layers/a.toml").c_str(), &before), 0);
  ASSERT_EQ(::stat((root / ".quillmarsh/base.pack").c_str(), &base_before), 0);
  auto same = checkout_revision(root, 15, {{"layers/a.toml", b}});
  ASSERT_TRUE(same.ok());
  struct stat after, base_after;
  ASSERT_EQ(::stat((root / "layers/a.toml").c_str(), &after), 0);
  ASSERT_EQ(::stat((root / ".quillmarsh/base.pack").c_str(), &base_after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(base_before.st_ino, base_after.st_ino);
  EXPECT_EQ(file_text(root / ".quillmarsh/base.json"), "{\n  \"revision\": 15\n}\n");

  // A file the user already deleted is no error.
  fs::remove(root / "layers/a.toml");
  EXPECT_TRUE(checkout_revision(root, 14, {}).ok());
  EXPECT_TRUE(fs::exists(root / "layers/mine.toml"));
}

TEST_F(Checkout, ALinkInTheWayStopsItBeforeAnyChange) {
  ASSERT_TRUE(checkout_revision(root, 12, {{"layers/a.toml", a}}).ok());
  ScratchDir outside;
  fs::create_directory_symlink(outside.path(), root / "routes");
  auto refused = checkout_revision(root, 13, {{"layers/a.toml", b}, {"routes/r.toml", "x"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().display_alternate(), HasSubstr("is a symbolic link"));
  EXPECT_EQ(file_text(root / "layers/a.toml"), a);
  EXPECT_EQ(file_text(root / ".quillmarsh/base.json"), "{\n  \"revision\": 12\n}\n");
  EXPECT_TRUE(fs::is_empty(outside.path()));

  fs::remove(root / "routes");
  ScratchDir elsewhere;
  fs::remove_all(root / ".quillmarsh");
  fs::create_directory_symlink(elsewhere.path(), root / ".quillmarsh");
  EXPECT_FALSE(checkout_revision(root, 13, {{"layers/a.toml", b}}).ok());
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(Checkout, WorkingChangesIgnoreWhatCanonicalFormRemoves) {
  auto copy = checkout_revision(root, 12, {{"layers/a.toml", a}, {"layers/deep/b.toml", b}});
  ASSERT_TRUE(copy.ok());
  // Key order and spacing only: no change.
  std::string reordered = "kind = \"Layer\"\napiVersion = \"v1alpha1\"\n" + a.substr(a.find("\n\n") + 2);
  ASSERT_NE(reordered, a);
  put_file(root / "layers/a.toml", reordered);
  EXPECT_TRUE(collect_working_changes(*copy)->empty());
  EXPECT_TRUE(same_spec_content("layers/a.toml", reordered, a));

  // A real edit, a syntax error, an addition and a deletion are changes.
  put_file(root / "layers/a.toml", test::layer_text("a", "20s"));
  put_file(root / "layers/deep/b.toml", "x = = 1");
  put_file(root / "layers/new.toml", "new");
  auto changes = collect_working_changes(*copy);
  ASSERT_TRUE(changes.ok());
  EXPECT_EQ(*changes, (WorkingChanges{{"layers/a.toml", test::layer_text("a", "20s")},
                                      {"layers/deep/b.toml", "x = = 1"},
                                      {"layers/new.toml", "new"}}));
  fs::remove(root / "layers/deep/b.toml");
  fs::create_symlink(root / "layers/a.toml", root / "layers/deep/b.toml");  // invisible: counts as deleted
  EXPECT_EQ(collect_working_changes(*copy)->at("layers/deep/b.toml"), std::nullopt);
}

TEST_F(Checkout, BaseRecordKeepsTheChangeSet) {
  auto copy = checkout_revision(root, 12, {});
  ASSERT_TRUE(copy.ok());
  copy->base.change_set = ChangeSetRef{"cs-1", 3, "open"};
  ASSERT_TRUE(write_base_info(*copy).ok());
  EXPECT_EQ((*require_working_copy(root)).base, copy->base);
  EXPECT_EQ(file_text(root / ".quillmarsh/base.json"),
            "{\n  \"revision\": 12,\n  \"change_set\": {\n    \"id\": \"cs-1\",\n    \"number\": 3,\n"
            "    \"state\": \"open\"\n  }\n}\n");
}

}  // namespace
}  // namespace qm
