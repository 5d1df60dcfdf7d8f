#include "qm-workcopy/tree_change.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <map>
#include <string>

#include "qm-workcopy/pristine_base.h"
#include "qm-workcopy/stat_index.h"
#include "qm-workcopy/store.h"
#include "workcopy_test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::file_text;
using test::put_file;
using test::ScratchDir;
using ::testing::HasSubstr;

std::string failure(const Status& status) { return status.ok() ? "ok" : status.error().display_alternate(); }

// Every regular file below the root, `.quillmarsh` included, as path -> text;
// the stat index, a cache of what is on disk, left out; a base pack as the
// files it holds, each as "{pack}/{spec path}".
std::map<std::string, std::string> all_files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    if (!e.is_regular_file() || name == ".quillmarsh/stat-index") continue;
    const std::string text = file_text(e.path());
    auto base = read_base_tree(root);
    if (e.path().filename() != kBasePackFile || !check_base_pack(text).ok() || !base.ok()) {
      files[name] = text;
      continue;
    }
    for (const auto& [path, content] : *base) files[name + "/" + path] = content;
  }
  return files;
}

// A record as a command stopped after writing it leaves it: pack and
// record, nothing applied yet.
void leave_record(const fs::path& root, const std::string& pack, const std::string& record) {
  put_file(root / ".quillmarsh/pending.pack", pack);
  put_file(root / ".quillmarsh/pending.json", record);
}

const std::string kPack = "a = 2\nb = 2\n";
// As the previous build wrote it (format version 1): without what was at
// each place, its files are moved into place whatever is there.
const std::string kRecord = R"({"version":1,"operation":"pull","from":12,"to":13,)"
                            R"("base_info":{"revision":13,"change_set":{"id":"cs-9","number":9,"state":"open"}},)"
                            R"("pack_size":12,"tree":[["gone.toml"],["layers/a.toml",0,6],["layers/new/b.toml",6,6]],)"
                            R"("base":[["gone.toml"],["layers/a.toml",0,6],["layers/new/b.toml",6,6]]})";

// The files as they are once the base directory became a pack.
std::map<std::string, std::string> packed(std::map<std::string, std::string> files) {
  std::map<std::string, std::string> out;
  for (auto& [path, text] : files) {
    if (path.starts_with(".quillmarsh/base/")) {
      out[".quillmarsh/base.pack/" + path.substr(17)] = std::move(text);
    } else {
      out[path] = std::move(text);
    }
  }
  return out;
}

class PendingChange : public ::testing::Test {
 protected:
  void SetUp() override {
    put_file(root / ".quillmarsh/base.json", "{\n  \"revision\": 12\n}\n");
    for (const std::string& dir : {std::string(), std::string(".quillmarsh/base/")}) {
      put_file(root / (dir + "gone.toml"), "g = 1\n");
      put_file(root / (dir + "layers/a.toml"), "a = 1\n");
    }
  }

  std::map<std::string, std::string> finished_files() const {
    const std::string base_json =
        "{\n  \"revision\": 13,\n  \"change_set\": {\n    \"id\": \"cs-9\",\n    \"number\": 9,\n"
        "    \"state\": \"open\"\n  }\n}\n";
    return {{".quillmarsh/base.json", base_json},
            {".quillmarsh/base/layers/a.toml", "a = 2\n"},
            {".quillmarsh/base/layers/new/b.toml", "b = 2\n"},
            {"layers/a.toml", "a = 2\n"},
            {"layers/new/b.toml", "b = 2\n"}};
  }

  ScratchDir dir;
  fs::path root = dir.path();
};

// A record of an older version lists the base's files one by one, for the
// base directory it kept them in.
TEST_F(PendingChange, FinishesFromAnyPointOfTheApplyWithOneResult) {
  struct Case {
    const char* name;
    void (*partly_applied)(const fs::path& root);
  };
  const Case cases[] = {
      {"nothing applied yet", [](const fs::path&) {}},
      {"the removal done", [](const fs::path& r) { fs::remove(r / "gone.toml"); }},
      {"tree done, base not",
       [](const fs::path& r) {
         fs::remove(r / "gone.toml");
         put_file(r / "layers/a.toml", "a = 2\n");
         put_file(r / "layers/new/b.toml", "b = 2\n");
       }},
      {"a base file cut short",
       [](const fs::path& r) {
         fs::remove(r / "gone.toml");
         put_file(r / "layers/a.toml", "a = 2\n");
         put_file(r / "layers/new/b.toml", "b = 2\n");
         put_file(r / ".quillmarsh/base/layers/a.toml", "a =");
       }},
      {"with leftovers of staging",
       [](const fs::path& r) {
         put_file(r / ".quillmarsh/staging/.quillctl-tmp.0123.4", "half");
         put_file(r / ".quillmarsh/.quillctl-tmp.0123.5", "half");
         put_file(r / ".quillmarsh/base.new/layers/a.toml", "old layout");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    root = scratch.path();
    SetUp();
    leave_record(root, kPack, kRecord);
    c.partly_applied(root);
    auto finished = finish_pending_change(root);
    ASSERT_TRUE(finished.ok()) << finished.error().display_alternate();
    ASSERT_TRUE(finished->has_value());
    EXPECT_EQ((*finished)->operation, "pull");
    EXPECT_EQ((*finished)->to, 13);
    // The base it changed became a pack.
    EXPECT_EQ(all_files(root), packed(finished_files()));
    // Nothing left to finish: a second call changes nothing.
    auto again = finish_pending_change(root);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(all_files(root), packed(finished_files()));
  }
}

// A record of this version stages the new base as a pack and the tree's
// contents after it; stopped anywhere, even while a copy of the older layout
// loses its base directory, it is finished to one result.
TEST_F(PendingChange, APackRecordIsFinishedFromAnyPointToOneResult) {
  const std::string base_part =
      base_pack_index({{"layers/a.toml", "a = 2\n"}, {"layers/new/b.toml", "b = 2\n"}}) + "a = 2\nb = 2\n";
  // The tree gets a merged content of its own, kept after the base.
  const std::string pack = base_part + "a = 3\n";
  const size_t at = base_part.size() - 12;
  // What was at each place when the change was decided.
  auto stamp = [](const fs::path& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return fmt::format("[{},{},{},{}]", st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim));
  };
  auto record_of = [&](const fs::path& r) {
    return fmt::format(R"({{"version":3,"operation":"rebase","from":12,"to":13,)"
                       R"("base_info":{{"revision":13,"change_set":{{"id":"cs-9","number":9,"state":"open"}}}},)"
                       R"("pack_size":{},"base_size":{},"tree":[["gone.toml",{}],["layers/a.toml",{},6,{}],)"
                       R"(["layers/new/b.toml",{},6,null]]}})",
                       pack.size(), base_part.size(), stamp(r / "gone.toml"), base_part.size(),
                       stamp(r / "layers/a.toml"), at + 6);
  };
  auto expected = packed(finished_files());
  expected["layers/a.toml"] = "a = 3\n";
  const struct {
    const char* name;
    void (*partly_applied)(const fs::path& root, const std::string& pack);
  } cases[] = {
      {"nothing applied yet", [](const fs::path&, const std::string&) {}},
      {"tree done, base not",
       [](const fs::path& r, const std::string&) {
         fs::remove(r / "gone.toml");
         put_file(r / "layers/a.toml", "a = 3\n");
         put_file(r / "layers/new/b.toml", "b = 2\n");
       }},
      {"the pack linked, the old base directory half removed",
       [](const fs::path& r, const std::string&) {
         fs::remove(r / "gone.toml");
         put_file(r / "layers/a.toml", "a = 3\n");
         put_file(r / "layers/new/b.toml", "b = 2\n");
         fs::create_hard_link(r / ".quillmarsh/pending.pack", r / ".quillmarsh/base.pack");
         fs::remove(r / ".quillmarsh/base/gone.toml");
       }},
      {"the pack linked under its temporary name",
       [](const fs::path& r, const std::string&) {
         fs::create_hard_link(r / ".quillmarsh/pending.pack", r / ".quillmarsh/.quillctl-tmp.0123.6");
       }},
      {"an older base pack in place",
       [](const fs::path& r, const std::string&) {
         put_file(r / ".quillmarsh/base.pack", base_pack_index({{"gone.toml", "g = 1\n"}}) + "g = 1\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    root = scratch.path();
    SetUp();
    leave_record(root, pack, record_of(root));
    c.partly_applied(root, pack);
    auto finished = finish_pending_change(root);
    ASSERT_TRUE(finished.ok()) << finished.error().display_alternate();
    ASSERT_TRUE(finished->has_value());
    EXPECT_EQ((*finished)->operation, "rebase");
    EXPECT_EQ(all_files(root), expected);
    // The base holds the base alone: what the tree had of its own is cut.
    EXPECT_EQ(file_text(root / ".quillmarsh/base.pack"), base_part);
    auto again = finish_pending_change(root);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(all_files(root), expected);
    EXPECT_EQ(*read_base_tree(root), (SpecFiles{{"layers/a.toml", "a = 2\n"}, {"layers/new/b.toml", "b = 2\n"}}));
  }
}

TEST_F(PendingChange, ARecordItCannotReadIsRefusedAndNamesWhatToRemove) {
  const struct {
    const char* name;
    std::string record;
    const char* why;
  } cases[] = {
      {"a later version", R"({"version":4,"operation":"pull","to":13})",
       "it has format version 4, this quillctl writes 3"},
      {"an earlier version", R"({"version":0,"operation":"pull","to":13})", "it has format version 0"},
      {"a base past the pack",
       R"({"version":3,"operation":"pull","from":null,"to":1,"pack_size":12,"base_size":13,"tree":[]})",
       "its base lies outside the pack"},
      {"a base that is no base pack",
       R"({"version":3,"operation":"pull","from":null,"to":1,"pack_size":12,"base_size":12,"tree":[]})",
       "the base in its pack is damaged"},
      {"a list of base files in a pack record",
       R"({"version":3,"operation":"pull","from":null,"to":1,"pack_size":12,"base_size":null,"tree":[],"base":[]})",
       "unknown member base"},
      {"no version", R"({"operation":"pull"})", "it has no format version"},
      {"not JSON", "{\"version\":1,", "it is not a JSON object"},
      {"an unknown member",
       R"({"version":1,"operation":"pull","from":null,"to":1,"pack_size":0,"tree":[],"base":[],"x":1})",
       "unknown member x"},
      {"a path leaving the root",
       R"({"version":1,"operation":"pull","from":null,"to":1,"pack_size":12,"tree":[["../x.toml",0,6]],"base":[]})",
       "a file entry is damaged"},
      {"a range past the pack",
       R"({"version":1,"operation":"pull","from":null,"to":1,"pack_size":12,"tree":[["x.toml",8,6]],"base":[]})",
       "a file lies outside the pack"},
      {"a pack of another size",
       R"({"version":1,"operation":"pull","from":null,"to":1,"pack_size":40,"tree":[],"base":[]})",
       "its pack is missing or of the wrong size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    leave_record(root, kPack, c.record);
    const auto before = all_files(root);
    auto finished = finish_pending_change(root);
    ASSERT_FALSE(finished.ok());
    const std::string message = finished.error().display_alternate();
    EXPECT_THAT(message, HasSubstr(c.why));
    EXPECT_THAT(message, HasSubstr((root / ".quillmarsh/pending.json").string() + " is not a record"));
    EXPECT_THAT(message, HasSubstr("remove it and " + (root / ".quillmarsh/pending.pack").string()));
    EXPECT_EQ(all_files(root), before);
  }
}

TEST_F(PendingChange, AppliedChangeLeavesNoRecordAndNoTemporaryFile) {
  TreeChange change;
  change.operation = "rebase";
  change.from = 12;
  change.to = 13;
  const std::string a = "a = 2\n";
  change.tree = {{"gone.toml", std::nullopt}, {"layers/a.toml", a}, {"layers/new/b.toml", "b = 2\n"}};
  const SpecFiles base{{"layers/a.toml", a}, {"layers/new/b.toml", "b = 2\n"}};
  change.new_base = &base;
  change.base_info = BaseInfo{13, ChangeSetRef{"cs-9", 9, "open"}};
  ASSERT_EQ(failure(apply_tree_change(root, change)), "ok");
  // The base directory of the older layout became a pack.
  EXPECT_EQ(all_files(root), packed(finished_files()));
  EXPECT_FALSE(has_pending_change(root));
  EXPECT_TRUE(fs::is_empty(root / ".quillmarsh/staging"));
}

TEST_F(PendingChange, RefusesBeforeAnyWrite) {
  const std::string long_name(240 - 5, 'n');
  const std::string too_long(300 - 5, 'n');
  fs::create_directories(root / "layers/dir.toml");
  fs::create_directory_symlink(root / ".quillmarsh", root / "linked");
  const struct {
    const char* name;
    std::vector<FileChange> tree;
    std::string error;
  } cases[] = {
      {"a name the file system cannot hold",
       {{"layers/a.toml", "a = 9\n"}, {"layers/" + too_long + ".toml", "x = 1\n"}},
       "writing " + (root / ("layers/" + too_long + ".toml")).string() + ": File name too long"},
      {"a file and a directory at one path",
       {{"layers/x.toml", "x = 1\n"}, {"layers/x.toml/y.toml", "y = 1\n"}},
       "layers/x.toml is both a file and the directory of layers/x.toml/y.toml"},
      {"a directory where the file goes", {{"layers/dir.toml", "x = 1\n"}}, "Is a directory"},
      {"a file where a directory is needed", {{"layers/a.toml/x.toml", "x = 1\n"}}, "Not a directory"},
      {"a link on the way", {{"linked/x.toml", "x = 1\n"}}, "is a symbolic link"},
      {"not a spec path", {{"../x.toml", "x = 1\n"}}, "not a spec path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = all_files(root);
    TreeChange change;
    change.operation = "import";
    change.tree = c.tree;
    change.base_info = BaseInfo{99, std::nullopt};
    EXPECT_THAT(failure(apply_tree_change(root, change)), HasSubstr(c.error));
    EXPECT_EQ(all_files(root), before);
    EXPECT_FALSE(has_pending_change(root));
  }

  // The longest name the file system holds is written whole: temporary names
  // are short names of their own.
  TreeChange change;
  change.operation = "import";
  change.tree = {{"layers/" + long_name + ".toml", "x = 1\n"}};
  ASSERT_EQ(failure(apply_tree_change(root, change)), "ok");
  EXPECT_EQ(file_text(root / ("layers/" + long_name + ".toml")), "x = 1\n");
}

TEST(TreeChangeApply, AFileAndADirectoryTradePlacesWhenTheChangeRemovesWhatBlocks) {
  const struct {
    const char* name;
    std::vector<std::string> before;  // files of the tree and of the base
    std::vector<std::string> untracked;
    std::vector<FileChange> change;  // in the order the caller gives it
    std::string error;
    std::vector<std::string> after;  // files of the tree
  } cases[] = {
      {"a directory becomes a file",
       {"layers/x.toml/a.toml", "layers/x.toml/sub/b.toml"},
       {},
       {{"layers/x.toml", "x = 2\n"},
        {"layers/x.toml/a.toml", std::nullopt},
        {"layers/x.toml/sub/b.toml", std::nullopt}},
       "ok",
       {"layers/x.toml"}},
      {"a file becomes a directory",
       {"layers/x.toml"},
       {},
       {{"layers/x.toml/a.toml", "x = 2\n"}, {"layers/x.toml", std::nullopt}},
       "ok",
       {"layers/x.toml/a.toml"}},
      {"the user's own file stays in the directory",
       {"layers/x.toml/a.toml"},
       {"layers/x.toml/mine.toml"},
       {{"layers/x.toml", "x = 2\n"}, {"layers/x.toml/a.toml", std::nullopt}},
       "Is a directory",
       {}},
      {"an empty directory stays in the directory",
       {"layers/x.toml/a.toml"},
       {"layers/x.toml/empty/"},
       {{"layers/x.toml", "x = 2\n"}, {"layers/x.toml/a.toml", std::nullopt}},
       "Is a directory",
       {}},
      {"the file on the way is not removed",
       {"layers/x.toml"},
       {},
       {{"layers/x.toml/a.toml", "x = 2\n"}},
       "Not a directory",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path root = scratch.path();
    put_file(root / ".quillmarsh/base.json", "{\n  \"revision\": 12\n}\n");
    for (const auto& path : c.before) {
      put_file(root / path, "old\n");
      put_file(root / ".quillmarsh/base" / path, "old\n");
    }
    for (const auto& path : c.untracked) {
      if (path.ends_with('/')) {
        fs::create_directories(root / path);
      } else {
        put_file(root / path, "mine\n");
      }
    }
    const auto before = all_files(root);
    TreeChange change;
    change.operation = "rebase";
    change.from = 12;
    change.to = 13;
    change.tree = c.change;
    SpecFiles base;
    for (const auto& path : c.after) base[path] = "x = 2\n";
    change.new_base = &base;
    change.base_info = BaseInfo{13, std::nullopt};
    ASSERT_EQ(failure(apply_tree_change(root, change)).find(c.error) != std::string::npos, true)
        << failure(apply_tree_change(root, change));
    if (c.error != "ok") {
      EXPECT_EQ(all_files(root), before);
      EXPECT_FALSE(has_pending_change(root));
      continue;
    }
    std::map<std::string, std::string> expected{{".quillmarsh/base.json", "{\n  \"revision\": 13\n}\n"}};
    for (const auto& path : c.after) {
      expected[path] = "x = 2\n";
      expected[".quillmarsh/base.pack/" + path] = "x = 2\n";
    }
    EXPECT_EQ(all_files(root), expected);
  }
}

TEST(TreeChangeApply, AReplacedFileKeepsItsPermissionBitsWhateverTheUmask) {
  const mode_t saved = ::umask(022);
  for (const mode_t mode : {mode_t{0666}, mode_t{0600}, mode_t{0755}, mode_t{0640}}) {
    SCOPED_TRACE(mode);
    ScratchDir scratch;
    const fs::path root = scratch.path();
    put_file(root / "layers/a.toml", "a = 1\n");
    ASSERT_EQ(::chmod((root / "layers/a.toml").c_str(), mode), 0);
    TreeChange change;
    change.operation = "pull";
    change.to = 2;
    change.tree = {{"layers/a.toml", "a = 2\n"}};
    ASSERT_EQ(failure(apply_tree_change(root, change)), "ok");
    struct stat st;
    ASSERT_EQ(::stat((root / "layers/a.toml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(file_text(root / "layers/a.toml"), "a = 2\n");
  }
  ::umask(saved);
}

// Renames that stop a change part way, as a kill would, or that find the
// staging directory on another file system than the tree.
int renames_left = 0;

int rename_then_fail(int from_dir, const char* from, int to_dir, const char* to) {
  if (renames_left-- <= 0) {
    errno = EIO;
    return -1;
  }
  return ::renameat(from_dir, from, to_dir, to);
}

// Only a temporary file beside its target can be renamed into place.
int rename_within_a_directory(int from_dir, const char* from, int to_dir, const char* to) {
  if (from_dir != to_dir) {
    errno = EXDEV;
    return -1;
  }
  return ::renameat(from_dir, from, to_dir, to);
}

int rename_within_a_directory_then_die(int from_dir, const char* from, int to_dir, const char* to) {
  if (from_dir == to_dir && renames_left-- <= 0) ::_exit(9);
  return rename_within_a_directory(from_dir, from, to_dir, to);
}

struct RenameForTests {
  explicit RenameForTests(int (*rename_at)(int, const char*, int, const char*)) { set_rename_for_tests(rename_at); }
  ~RenameForTests() { set_rename_for_tests(::renameat); }
};

TEST_F(PendingChange, FinishingLeavesWhatTheUserChangedSinceTheRecord) {
  for (const char* name : {"a.toml", "b.toml", "c.toml", "d.toml", "e.toml"}) {
    put_file(root / name, "old\n");
    put_file(root / ".quillmarsh/base" / name, "old\n");
  }
  TreeChange change;
  change.operation = "pull";
  change.from = 12;
  change.to = 13;
  change.tree = {{"gone.toml", std::nullopt}, {"a.toml", "new\n"}, {"b.toml", "new\n"}, {"c.toml", "new\n"},
                 {"d.toml", "new\n"},         {"e.toml", "new\n"}, {"f.toml", "new\n"}, {"g.toml", "new\n"}};
  SpecFiles base{{"layers/a.toml", "a = 1\n"}};
  for (const char* name : {"a.toml", "b.toml", "c.toml", "d.toml", "e.toml", "f.toml", "g.toml"}) base[name] = "new\n";
  change.new_base = &base;
  change.base_info = BaseInfo{13, std::nullopt};
  {
    // Stopped after a and b were moved into place.
    renames_left = 2;
    RenameForTests stop(rename_then_fail);
    ASSERT_THAT(failure(apply_tree_change(root, change)), HasSubstr("writing"));
  }
  ASSERT_TRUE(has_pending_change(root));
  ASSERT_EQ(file_text(root / "b.toml"), "new\n");
  ASSERT_EQ(file_text(root / "c.toml"), "old\n");
  // Then the user, before the next command:
  put_file(root / "gone.toml", "recreated\n");  // removed already, made again
  put_file(root / "b.toml", "mine\n");          // moved already, edited
  put_file(root / "c.toml", "mine\n");          // not moved yet, edited
  fs::remove(root / "e.toml");                  // not moved yet, deleted
  put_file(root / "f.toml", "mine\n");          // new in the change, made by the user first

  auto finished = finish_pending_change(root);
  ASSERT_TRUE(finished.ok()) << finished.error().display_alternate();
  ASSERT_TRUE(finished->has_value());
  EXPECT_EQ((*finished)->kept, (std::vector<std::string>{"gone.toml", "b.toml", "c.toml", "e.toml", "f.toml"}));
  std::map<std::string, std::string> expected{{".quillmarsh/base.json", "{\n  \"revision\": 13\n}\n"},
                                              {"gone.toml", "recreated\n"},
                                              {"a.toml", "new\n"},
                                              {"b.toml", "mine\n"},
                                              {"c.toml", "mine\n"},
                                              {"d.toml", "new\n"},
                                              {"f.toml", "mine\n"},
                                              {"g.toml", "new\n"},
                                              {"layers/a.toml", "a = 1\n"},
                                              {".quillmarsh/base.pack/layers/a.toml", "a = 1\n"}};
  for (const char* name : {"a.toml", "b.toml", "c.toml", "d.toml", "e.toml", "f.toml", "g.toml"})
    expected[std::string(".quillmarsh/base.pack/") + name] = "new\n";
  EXPECT_EQ(all_files(root), expected);
  EXPECT_FALSE(has_pending_change(root));
}

// The user's write after the kill fell in the clock tick of the stamp the
// record holds, so it left the stamp as it was: only a record written in a
// later tick than the stamp vouches for the file.
TEST_F(PendingChange, AStampFromTheTickOfTheRecordDoesNotVouchForTheFile) {
  const struct {
    const char* name;
    int64_t record_after_stamp_ns;
    const char* left;
    std::vector<std::string> kept;
  } cases[] = {
      {"record in the stamp's tick", 0, "mine\n", {"a.toml"}},
      {"record a tick later", 4'000'000, "new\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    root = scratch.path();
    SetUp();
    put_file(root / "a.toml", "mine\n");
    struct stat st;
    ASSERT_EQ(::stat((root / "a.toml").c_str(), &st), 0);
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    const std::string stamp = fmt::format("[{},{},{},{}]", st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim));
    leave_record(root, "new\n",
                 R"({"version":2,"operation":"pull","from":12,"to":13,"base_info":{"revision":13},)"
                 R"("pack_size":4,"tree":[["a.toml",0,4,)" +
                     stamp + R"(]],"base":[["a.toml",0,4]]})");
    const int64_t at = ns(st.st_ctim) + c.record_after_stamp_ns;
    const timespec times[2] = {{at / 1'000'000'000, at % 1'000'000'000}, {at / 1'000'000'000, at % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / ".quillmarsh/pending.json").c_str(), times, 0), 0);

    auto finished = finish_pending_change(root);
    ASSERT_TRUE(finished.ok()) << finished.error().display_alternate();
    ASSERT_TRUE(finished->has_value());
    EXPECT_EQ((*finished)->kept, c.kept);
    EXPECT_EQ(file_text(root / "a.toml"), c.left);
    EXPECT_EQ(read_base_tree(root)->at("a.toml"), "new\n");
  }
}

// A command that stamps files changed in the clock's current tick writes its
// record in a later one, so a kill after the record is finished without
// keeping any file nobody touched.
TEST_F(PendingChange, TheRecordIsWrittenInALaterTickThanEveryStampItHolds) {
  TreeChange change;
  change.operation = "pull";
  change.from = 12;
  change.to = 13;
  change.tree = {{"layers/a.toml", "a = 2\n"}, {"gone.toml", std::nullopt}};
  const SpecFiles base{{"layers/a.toml", "a = 2\n"}};
  change.new_base = &base;
  change.base_info = BaseInfo{13, std::nullopt};
  put_file(root / "layers/a.toml", "a = 1\n");  // changed in this tick
  {
    renames_left = 0;
    RenameForTests stop(rename_then_fail);
    ASSERT_THAT(failure(apply_tree_change(root, change)), HasSubstr("writing"));
  }
  struct stat file;
  struct stat record;
  ASSERT_EQ(::stat((root / "layers/a.toml").c_str(), &file), 0);
  ASSERT_EQ(::stat((root / ".quillmarsh/pending.json").c_str(), &record), 0);
  EXPECT_LT(std::pair(file.st_ctim.tv_sec, file.st_ctim.tv_nsec),
            std::pair(record.st_mtim.tv_sec, record.st_mtim.tv_nsec));
  auto finished = finish_pending_change(root);
  ASSERT_TRUE(finished.ok()) << finished.error().display_alternate();
  ASSERT_TRUE(finished->has_value());
  EXPECT_TRUE((*finished)->kept.empty());
  EXPECT_EQ(file_text(root / "layers/a.toml"), "a = 2\n");
}

// Another program writes as many bytes into a file just moved into place,
// in the tick of the move, so that the file's times and size stay as the
// move left them; the change then goes on long enough for that tick to be
// well past when it ends.
int rename_then_overwrite_in_the_same_tick(int from_dir, const char* from, int to_dir, const char* to) {
  struct stat moved;
  if (::fstatat(from_dir, from, &moved, AT_SYMLINK_NOFOLLOW) != 0 || ::renameat(from_dir, from, to_dir, to) != 0)
    return -1;
  const int fd = ::openat(to_dir, to, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string other(static_cast<size_t>(moved.st_size), '#');
  other.back() = '\n';
  const bool written = ::write(fd, other.data(), other.size()) == static_cast<ssize_t>(other.size());
  const timespec times[2] = {moved.st_atim, moved.st_mtim};
  const bool restored = ::futimens(fd, times) == 0;
  ::close(fd);
  ::usleep(300'000);
  return written && restored ? 0 : -1;
}

// A pull to r2 changing `tree`.
TreeChange pull_to_r2(std::vector<FileChange> tree) {
  TreeChange change;
  change.operation = "pull";
  change.to = 2;
  change.tree = std::move(tree);
  return change;
}

TEST(TreeChangeApply, AFileAnotherProgramWroteInTheTickOfTheWriteIsNotVouchedFor) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  put_file(root / "layers/a.toml", "a = 0\n");
  TreeChange change = pull_to_r2({{"layers/a.toml", "a = 1\n"}});
  const SpecFiles base{{"layers/a.toml", "a = 1\n"}};
  change.new_base = &base;
  change.base_info = BaseInfo{2, std::nullopt};
  {
    RenameForTests overwrite(rename_then_overwrite_in_the_same_tick);
    ASSERT_EQ(failure(apply_tree_change(root, change)), "ok");
  }
  ASSERT_EQ(file_text(root / "layers/a.toml"), "#####\n");
  const WorkingCopy copy{root, BaseInfo{2, std::nullopt}};
  auto scanned = scan_overlay(copy, OverlayTexts::kWanted);
  ASSERT_TRUE(scanned.ok()) << scanned.error().display_alternate();
  ASSERT_TRUE(scanned->changes.contains("layers/a.toml"));
  EXPECT_EQ(scanned->changes.at("layers/a.toml").content, "#####\n");
}

TEST(TreeChangeApply, AMountPointInTheTreeGetsItsFilesThroughTemporariesBesideThem) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  put_file(root / ".quillmarsh/base.json", "{\n  \"revision\": 12\n}\n");
  put_file(root / "mnt/a.toml", "old\n");
  TreeChange change;
  change.operation = "pull";
  change.from = 12;
  change.to = 13;
  change.tree = {{"mnt/a.toml", "a = 2\n"}, {"mnt/deep/b.toml", "b = 2\n"}, {"c.toml", "c = 2\n"}};
  change.base_info = BaseInfo{13, std::nullopt};
  const std::map<std::string, std::string> done{{".quillmarsh/base.json", "{\n  \"revision\": 13\n}\n"},
                                                {"mnt/a.toml", "a = 2\n"},
                                                {"mnt/deep/b.toml", "b = 2\n"},
                                                {"c.toml", "c = 2\n"}};
  {
    RenameForTests across(rename_within_a_directory);
    ASSERT_EQ(failure(apply_tree_change(root, change)), "ok");
  }
  EXPECT_EQ(all_files(root), done);

  // Killed once the temporary file of the second file is beside it: the
  // next command finishes the change and removes it.
  put_file(root / "mnt/a.toml", "old\n");
  put_file(root / ".quillmarsh/base.json", "{\n  \"revision\": 12\n}\n");
  fs::remove_all(root / "mnt/deep");
  fs::remove(root / "c.toml");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    renames_left = 1;
    set_rename_for_tests(rename_within_a_directory_then_die);
    (void)apply_tree_change(root, change);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
  bool left_beside = false;
  for (const auto& e : fs::directory_iterator(root / "mnt/deep"))
    left_beside = left_beside || e.path().filename().string().starts_with(".quillctl-tmp.");
  ASSERT_TRUE(left_beside);
  auto finished = finish_pending_change(root);
  ASSERT_TRUE(finished.ok()) << finished.error().display_alternate();
  ASSERT_TRUE(finished->has_value());
  EXPECT_TRUE((*finished)->kept.empty());
  EXPECT_EQ(all_files(root), done);
}

TEST(TreeChangeApply, ANewFileIsWrittenWholeWithTheUmasksBitsAndNoTemporaryName) {
  const mode_t saved = ::umask(027);
  ScratchDir scratch;
  const fs::path root = scratch.path();
  put_file(root / "layers/old.toml", "o = 1\n");
  const std::string big(1 << 20, 'x');
  const TreeChange change =
      pull_to_r2({{"layers/new.toml", "n = 1\n"}, {"layers/deep/big.toml", big}, {"layers/old.toml", "o = 2\n"}});
  ASSERT_EQ(failure(apply_tree_change(root, change)), "ok");
  ::umask(saved);
  EXPECT_EQ(file_text(root / "layers/new.toml"), "n = 1\n");
  EXPECT_EQ(file_text(root / "layers/deep/big.toml"), big);
  EXPECT_EQ(file_text(root / "layers/old.toml"), "o = 2\n");
  struct stat st;
  ASSERT_EQ(::stat((root / "layers/new.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  for (const auto& e : fs::recursive_directory_iterator(root))
    EXPECT_FALSE(e.path().filename().string().starts_with(".quillctl-tmp.")) << e.path();
}

TEST(FileDirectoryCollisions, NameBothPaths) {
  const struct {
    std::vector<std::string_view> paths;
    std::string error;
  } cases[] = {
      {{"a.toml", "a.toml-b.toml", "a.toml/x.toml"}, "a.toml is both a file and the directory of a.toml/x.toml"},
      {{"l/a.toml/b/c.toml", "l/a.toml"}, "l/a.toml is both a file and the directory of l/a.toml/b/c.toml"},
      {{"a.toml", "a.tomlx/b.toml", "b/a.toml"}, "ok"},
      {{}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(check_file_directory_collisions(c.paths)), c.error);
}

}  // namespace
}  // namespace qm
