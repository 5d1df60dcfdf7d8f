#include "qm-workcopy/stat_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <variant>

#include "qm-workcopy/checked_overlay.h"
#include "qm-workcopy/diff_output.h"
#include "qm-workcopy/spec_file.h"
#include "workcopy_test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::file_text;
using test::put_file;
using test::ScratchDir;

// The changes as diff sees them, one line per file, with the base texts.
std::string changes_text(const SpecFiles& base, const CheckedChanges& changes) {
  std::string text;
  for (const auto& [path, change] : changes) {
    auto old = base.find(path);
    text += path + " " + (old == base.end() ? "<no base>" : old->second) + " -> " +
            (change.content ? *change.content : "<deleted>") + " | " + change.canonical.value_or("<no canonical>") +
            " | " + std::to_string(change.findings) + "\n";
  }
  return text;
}

// The changes as status sees them.
std::string kinds_text(const SpecFiles& base, const CheckedChanges& changes) {
  std::string text;
  for (const auto& [path, change] : changes) {
    text += std::string(classify_change(base, path, change.content)) + " " + path + " " +
            std::to_string(change.findings) + "\n";
  }
  return text;
}

std::string hex(const ContentDigest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string digests_text(const PathDigests& digests) {
  std::string text;
  for (const auto& [path, digest] : digests) text += path + " " + hex(digest) + "\n";
  return text;
}

// What status, diff and pull see of the working copy.
struct Seen {
  std::string diff;
  std::string status;
  std::string digests;  // pull's: both trees
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "diff:\n" << seen.diff << "status:\n" << seen.status << "digests:\n" << seen.digests;
}

Seen through_index(const WorkingCopy& copy) {
  auto with_texts = scan_overlay(copy, OverlayTexts::kWanted);
  auto without = scan_overlay(copy, OverlayTexts::kNone);
  ScannedOverlay pulled;
  auto digests = scan_tree_digests(copy, &pulled);
  EXPECT_TRUE(with_texts.ok() && without.ok() && digests.ok());
  if (!with_texts.ok() || !without.ok() || !digests.ok()) return {};
  EXPECT_EQ(kinds_text(pulled.base, pulled.changes), kinds_text(without->base, without->changes));
  return {changes_text(with_texts->base, with_texts->changes), kinds_text(without->base, without->changes),
          digests_text(digests->work) + "--\n" + digests_text(digests->base)};
}

// Both trees read whole and compared file by file: what the index must
// never change.
Seen read_everything(const WorkingCopy& copy) {
  const SpecFiles base = *read_base_tree(copy);
  const SpecFiles work = *read_working_tree(copy.root);
  const CheckedChanges changes = check_working_changes(base, work);
  PathDigests work_digests, base_digests;
  for (const auto& [path, content] : work) work_digests.emplace_back(path, content_digest(content));
  for (const auto& [path, content] : base) base_digests.emplace_back(path, content_digest(content));
  return {changes_text(base, changes), kinds_text(base, changes),
          digests_text(work_digests) + "--\n" + digests_text(base_digests)};
}

// An index body (header to last entry) with its checksum line (CRC-32C).
std::string sealed(const std::string& body) {
  uint32_t crc = ~0u;
  for (unsigned char byte : body) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0x82F63B78u ^ (crc >> 1) : crc >> 1;
  }
  crc = ~crc;
  char trailer[32];
  std::snprintf(trailer, sizeof trailer, "end %lx\n", static_cast<unsigned long>(crc));
  return body + trailer;
}

std::string body_of(const std::string& index) { return index.substr(0, index.rfind("end ")); }

// "{size},{mtime},{ctime},{inode},{device},{digest} " of a file as it is now;
// a file of the base pack has the pack's status with its own size.
std::string side(const fs::path& file, const std::string& digest_of, uint64_t device_shift = 0,
                 std::optional<uint64_t> size = std::nullopt) {
  struct stat st;
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  auto ns = [](const struct timespec& t) { return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec); };
  auto x = [](uint64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(n));
    return std::string(text);
  };
  return x(size ? *size : uint64_t(st.st_size)) + "," + x(ns(st.st_mtim)) + "," + x(ns(st.st_ctim)) + "," +
         x(st.st_ino) + "," + x(uint64_t(st.st_dev) + device_shift) + "," + hex(content_digest(digest_of)) + " ";
}

uint64_t now_ns() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

class StatIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "wc";
    for (int i = 0; i < 12; ++i) {
      const std::string path = "layers/f" + std::to_string(i) + ".toml";
      files_[path] = std::get<std::string>(canonical_spec_text(path, test::layer_text("f" + std::to_string(i))));
    }
    auto copy = checkout_revision(root_, 12, files_);
    ASSERT_TRUE(copy.ok());
    copy_ = *copy;
    // The checkout recorded what it wrote.
    from_checkout_ = file_text(index_path());
    ASSERT_NE(from_checkout_.find("layers/f11.toml"), std::string::npos);
    // Files written within the clock's granularity of an index are read
    // again; these are old enough for the index once this much has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(through_index(copy_), read_everything(copy_));
    ASSERT_EQ(read_everything(copy_).status, "");
    ASSERT_TRUE(fs::exists(index_path()));
    recorded_ = file_text(index_path());
    // The indexes the cases below make are sealed as the program seals them.
    ASSERT_EQ(sealed(body_of(recorded_)), recorded_);
    build_line_ = recorded_.substr(recorded_.find('\n') + 1);
    build_line_ = build_line_.substr(0, build_line_.find('\n'));
    build_id_ = build_line_.substr(build_line_.find(' ') + 1);
  }

  fs::path index_path() const { return root_ / ".quillmarsh/stat-index"; }
  fs::path work(const std::string& path) const { return root_ / path; }
  // What stands for a base file's status: the pack holding it.
  fs::path base_pack() const { return root_ / ".quillmarsh/base.pack"; }
  std::string base_side(const std::string& content, uint64_t device_shift = 0) const {
    return side(base_pack(), content, device_shift, content.size());
  }

  // Edits made after the index was written, the kinds status tells apart.
  void edit() {
    // The same size with its modification time put back, as a tool that
    // keeps times would.
    struct stat before;
    ASSERT_EQ(::stat(work("layers/f1.toml").c_str(), &before), 0);
    same_size_ = files_["layers/f1.toml"];
    same_size_[same_size_.find("platform")] = 'P';
    put_file(work("layers/f1.toml"), same_size_);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, work("layers/f1.toml").c_str(), times, 0), 0);
    put_file(work("layers/f2.toml"), test::layer_text("f2", "20s"));
    put_file(work("layers/f3.toml"), "x = = 1");
    fs::remove(work("layers/f4.toml"));
    put_file(work("layers/new.toml"), test::layer_text("new"));
    put_file(work("layers/bad-new.toml"), "kind = \"Nothing\"\n");
    // Cosmetic: the canonical writer undoes it, so it is no change.
    const std::string& f5 = files_["layers/f5.toml"];
    put_file(work("layers/f5.toml"), "kind = \"Layer\"\napiVersion = \"v1alpha1\"\n" + f5.substr(f5.find("\n\n") + 2));
    // Written out of canonical order and changed: diff shows its canonical text.
    const std::string& f6 = files_["layers/f6.toml"];
    std::string reordered = "kind = \"Layer\"\napiVersion = \"v1alpha1\"\n" + f6.substr(f6.find("\n\n") + 2);
    reordered.replace(reordered.find("10s"), 3, "30s");
    put_file(work("layers/f6.toml"), reordered);
  }

  ScratchDir dir_;
  fs::path root_;
  SpecFiles files_;
  WorkingCopy copy_;
  std::string from_checkout_;
  std::string recorded_;
  std::string build_line_;  // "{time} {build id}"
  std::string build_id_;
  std::string same_size_;
};

TEST_F(StatIndexTest, NeverChangesWhatStatusAndDiffFind) {
  edit();
  const Seen expected = read_everything(copy_);
  ASSERT_NE(expected.status.find("modified layers/f1.toml"), std::string::npos);
  ASSERT_NE(expected.status.find("modified layers/f3.toml 1"), std::string::npos);
  ASSERT_NE(expected.status.find("deleted layers/f4.toml"), std::string::npos);
  ASSERT_EQ(expected.status.find("layers/f5.toml"), std::string::npos);
  ASSERT_NE(expected.diff.find("layers/f6.toml"), std::string::npos);

  const std::string header = "quillctl stat index 4\n";
  const std::string f1 = "layers/f1.toml";
  const std::string f2 = "layers/f2.toml";
  const std::string& old_f1 = files_[f1];
  // Well after every edit: only what a case names keeps its entry from being taken.
  const std::string settled_time = std::to_string(now_ns() + 10000000000u);
  auto entries = [&](const std::string& time, const std::string& build, const std::string& lines) {
    return sealed(header + time + " " + build + "\n" + lines);
  };
  const struct {
    const char* name;
    std::function<std::optional<std::string>()> index;  // none: no index file
  } cases[] = {
      {"without an index", [] { return std::nullopt; }},
      {"with the index of before the edits", [&] { return recorded_; }},
      {"with the index the checkout wrote", [&] { return from_checkout_; }},
      {"truncated", [&] { return recorded_.substr(0, recorded_.size() / 2); }},
      {"without its checksum", [&] { return body_of(recorded_); }},
      {"of another format", [&] { return "quillctl stat index 2\n" + recorded_.substr(recorded_.find('\n') + 1); }},
      {"garbage", [] { return std::string("\x01\x02 not an index\n"); }},
      {"empty", [] { return std::string(); }},
      // A digest that lies, with the checksum of before: the index is damaged.
      {"with a digest changed under its checksum",
       [&] {
         std::string lying = recorded_;
         const std::string digest = hex(content_digest(old_f1));
         const size_t at = lying.find(digest);
         lying.replace(at, digest.size(), hex(content_digest(same_size_)));
         return lying;
       }},
      // f1's status as it is now beside its old digest, in an index made
      // within the clock's granularity of its last change: read again.
      {"racy: the status matches but the content changed in the same tick",
       [&] {
         struct stat st;
         EXPECT_EQ(::stat(work(f1).c_str(), &st), 0);
         const uint64_t changed = uint64_t(st.st_ctim.tv_sec) * 1000000000u + uint64_t(st.st_ctim.tv_nsec);
         return entries(std::to_string(changed + 1000), build_id_,
                        side(work(f1), old_f1) + base_side(old_f1) + "- " + f1 + "\n");
       }},
      {"with the inode and device of another machine",
       [&] {
         return entries(settled_time, build_id_, side(work(f1), old_f1, 1) + base_side(old_f1, 1) + "- " + f1 + "\n");
       }},
      // f2's check result of another build, saying it equals its base.
      {"with a check result of another build",
       [&] {
         const std::string now_f2 = file_text(work(f2));
         return entries(
             settled_time, std::string("0.0.0.0.0"),
             side(work(f2), now_f2) + base_side(files_[f2]) + "=" + hex(content_digest(files_[f2])) + " " + f2 + "\n");
       }},
      {"with its entries out of order",
       [&] {
         const std::string body = body_of(recorded_);
         const size_t first = body.find('\n', body.find('\n') + 1) + 1;
         const size_t second = body.find('\n', first) + 1;
         const size_t third = body.find('\n', second) + 1;
         return sealed(body.substr(0, first) + body.substr(second, third - second) +
                       body.substr(first, second - first) + body.substr(third));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(index_path());
    if (auto index = c.index()) put_file(index_path(), *index);
    EXPECT_EQ(through_index(copy_), expected);
    // And again with the index this run left.
    EXPECT_EQ(through_index(copy_), expected);
  }

  // The cases above are indexes the scan reads: the same entry of this
  // machine and build is taken at its word, as git takes its index.
  put_file(index_path(),
           entries(settled_time, build_id_, side(work(f1), old_f1) + base_side(old_f1) + "- " + f1 + "\n"));
  auto trusted = scan_overlay(copy_, OverlayTexts::kNone);
  ASSERT_TRUE(trusted.ok());
  EXPECT_FALSE(trusted->changes.contains(f1));
  fs::remove(index_path());

  // A copy of the working copy elsewhere (other inodes) is read afresh.
  const fs::path other = dir_ / "other";
  fs::copy(root_, other, fs::copy_options::recursive);
  auto moved = find_working_copy(other);
  ASSERT_TRUE(moved.ok() && moved->has_value());
  EXPECT_EQ(through_index(**moved), read_everything(**moved));
}

TEST_F(StatIndexTest, ACanonicalTextThatLiesIsNotShown) {
  edit();
  const Seen expected = read_everything(copy_);
  ASSERT_EQ(through_index(copy_), expected);
  const fs::path cache = root_ / ".quillmarsh/canonical-cache";
  ASSERT_TRUE(fs::exists(cache));
  std::string lying = file_text(cache);
  const size_t at = lying.find("30s");
  ASSERT_NE(at, std::string::npos);
  lying.replace(at, 3, "99s");
  for (const std::string& text : {lying, std::string("quillctl canonical cache 1\nshort"), std::string("junk")}) {
    put_file(cache, text);
    EXPECT_EQ(through_index(copy_), expected);
  }
}

TEST_F(StatIndexTest, IsKeptAsItIsWhileNothingChanges) {
  edit();
  ASSERT_EQ(through_index(copy_), read_everything(copy_));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_EQ(through_index(copy_), read_everything(copy_));  // now vouching for the edits
  struct stat before;
  ASSERT_EQ(::stat(index_path().c_str(), &before), 0);
  ASSERT_EQ(through_index(copy_), read_everything(copy_));
  struct stat after;
  ASSERT_EQ(::stat(index_path().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(SpecTreeWalk, GivesTheFilesOfTheScanInPathOrder) {
  ScratchDir dir;
  for (const char* name : {"a.toml", "a/x.toml", "a-b.toml", "a0.toml", "a/b/c.toml", "b.toml", "a/.hidden.toml",
                           "a/readme.md", "A.TOML", "z/y.toml"})
    put_file(dir / name, "x = 1\n");
  fs::create_symlink(dir / "b.toml", dir / "link.toml");
  fs::create_directories(dir / "empty");
  std::vector<std::string> walked;
  SpecTreeWalk walk(dir.path());
  for (;;) {
    auto more = walk.next();
    ASSERT_TRUE(more.ok());
    if (!*more) break;
    walked.push_back(walk.path());
    EXPECT_EQ(file_text(walk.file()), "x = 1\n");
  }
  auto tree = read_spec_tree(dir.path());
  ASSERT_TRUE(tree.ok());
  std::vector<std::string> scanned;
  for (const auto& [path, content] : *tree) scanned.push_back(path);
  EXPECT_EQ(walked, scanned);
  EXPECT_EQ(walked, (std::vector<std::string>{"a-b.toml", "a.toml", "a/b/c.toml", "a/x.toml", "a0.toml", "b.toml",
                                              "z/y.toml"}));
  SpecTreeWalk missing(dir / "nothing");
  EXPECT_FALSE(*missing.next());
}

}  // namespace
}  // namespace qm
