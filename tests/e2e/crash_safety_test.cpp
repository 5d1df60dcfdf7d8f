// A working copy survives a command killed at any instant and several
// commands at once: after each, the copy is exactly one revision (or, for a
// rebase, exactly what an uninterrupted rebase gives), and the next pull
// needs no rebase.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "e2e/workcopy_fixture.h"

namespace qm::test {
namespace {

using Files = std::map<std::string, std::string>;
using ::testing::HasSubstr;

constexpr int kFiles = 400;

// Revision 12 and 13 of a tree of many small files: 13 drops a tenth,
// changes the rest and adds new ones.
Files revision_files(int revision) {
  Files files;
  for (int i = 0; i < kFiles + (revision == 13 ? kFiles / 10 : 0); ++i) {
    if (revision == 13 && i % 10 == 0) continue;
    files["layers/g" + std::to_string(i % 25) + "/f" + std::to_string(i) + ".toml"] =
        "id = " + std::to_string(i) + "\nrevision = " + std::to_string(revision) + "\n";
  }
  return files;
}

std::string archive_of(const Files& files) {
  std::vector<TarEntry> entries;
  for (const auto& [path, content] : files) entries.push_back(entry(path, content));
  return tar_gz(entries);
}

// The spec files of the user's tree, and every temporary file left outside
// `.quillmarsh`.
Files spec_files(const fs::path& root) {
  Files files;
  if (!fs::exists(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".quillmarsh") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file())
      files[it->path().lexically_relative(root).string()] = read_file_text(it->path().string());
  }
  return files;
}

std::vector<std::string> stray_temporaries(const fs::path& root) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (name == ".quillmarsh") {
      it.disable_recursion_pending();
      continue;
    }
    if (name.starts_with(".quillctl-tmp.") || name.ends_with(".tmp")) found.push_back(it->path().string());
  }
  return found;
}

// Whether a conflict block opens inside another one.
bool has_nested_conflict(const Files& files) {
  for (const auto& [path, text] : files) {
    int depth = 0;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      std::string_view line(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
      if (line.starts_with("<<<<<<< ") && ++depth > 1) return true;
      if (line.starts_with(">>>>>>> ")) --depth;
      at = end == std::string::npos ? text.size() : end + 1;
    }
  }
  return false;
}

void copy_tree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

class CrashSafety : public WorkingCopyE2e {
 public:
  void SetUp() override {
    WorkingCopyE2e::SetUp();
    r12 = revision_files(12);
    r13 = revision_files(13);
    archive(12, archive_of(r12));
    archive(13, archive_of(r13));
  }

  ProcessOptions options_for(const fs::path& cwd) {
    ProcessOptions options;
    options.env = sandbox.env({{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
    options.cwd = cwd.string();
    return options;
  }

  // Runs the command and kills it `delay` after its start (if it is still
  // running then).
  void run_killed(const std::vector<std::string>& args, const fs::path& cwd, std::chrono::microseconds delay) {
    const int pid = spawn_process(QUILLCTL_BIN, args, options_for(cwd));
    ProcessResult ended;
    wait_for_exit(pid, std::chrono::steady_clock::now() + delay, ended);
  }

  std::chrono::microseconds timed_run(const std::vector<std::string>& args, const fs::path& cwd) {
    const auto start = std::chrono::steady_clock::now();
    ProcessResult r = run(args, cwd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  }

  // The copy's state as `status` reports it, after it finished whatever the
  // killed command left: the revision, or none when it is no working copy.
  std::optional<int> status_revision(const fs::path& copy, int* finished) {
    if (!fs::exists(copy)) return std::nullopt;
    ProcessResult r = run({"-o", "json", "status"}, copy);
    if (r.exit_code == 1 && r.err == "error: not in a working copy (run `quillctl spec pull` first)\n")
      return std::nullopt;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (r.err.find("finished an interrupted") != std::string::npos) ++*finished;
    // Nobody touched the tree after the kill: every file is the command's.
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("as it is"))) << r.err;
    auto json = nlohmann::json::parse(r.out, nullptr, false);
    if (!json.is_object()) return -1;
    EXPECT_EQ(json["files"], nlohmann::json::array()) << r.out;
    return json["revision"].get<int>();
  }

  void expect_exactly(const fs::path& copy, const Files& files, int revision) {
    EXPECT_EQ(spec_files(copy), files);
    EXPECT_EQ(pristine_base(copy.string()), files);
    nlohmann::json info = nlohmann::json::parse(read_file_text((copy / ".quillmarsh/base.json").string()));
    EXPECT_EQ(info["revision"], revision);
  }

  Files r12, r13;
  std::mt19937 random{36};
};

// How many kills a scenario makes: enough to land in every phase over the
// runs, few enough to keep the suite short.
constexpr int kKills = 6;

// The start, the request and the planning take the first part of a run;
// the writes come last, so that is where most kills are aimed.
std::chrono::microseconds random_delay(std::mt19937& random, std::chrono::microseconds whole) {
  std::uniform_int_distribution<int64_t> pick(whole.count() * 4 / 10, whole.count() * 21 / 20);
  return std::chrono::microseconds(pick(random));
}

TEST_F(CrashSafety, AKilledFirstPullIsFinishedOrCleanlyAbsent) {
  latest = 13;
  const fs::path copy = ws;
  const auto whole = timed_run({"spec", "pull", "ws"}, sandbox.dir());
  int finished = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    fs::remove_all(copy);
    run_killed({"spec", "pull", "ws"}, sandbox.dir(), random_delay(random, whole));
    const auto revision = status_revision(copy, &finished);
    if (revision) {
      EXPECT_EQ(*revision, 13);
      expect_exactly(copy, r13, 13);
    } else {
      EXPECT_EQ(spec_files(copy), Files{});
    }
    EXPECT_THAT(stray_temporaries(sandbox.dir()), ::testing::IsEmpty());
    ProcessResult again = run({"spec", "pull", "ws"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    expect_exactly(copy, r13, 13);
  }
  RecordProperty("finished_records", finished);
}

TEST_F(CrashSafety, AKilledPullLeavesOneRevisionAndKeepsTheChangeSet) {
  const fs::path pristine = fs::path(sandbox.dir()) / "pristine";
  ASSERT_EQ(run({"spec", "pull", "pristine", "--revision", "12"}).exit_code, 0);
  const std::string kept =
      "{\n  \"revision\": 12,\n  \"change_set\": {\n    \"id\": \"cs-4\",\n    \"number\": 4\n  }\n}\n";
  write_file(pristine / ".quillmarsh/base.json", kept);
  latest = 13;
  copy_tree(pristine, ws);
  const auto whole = timed_run({"spec", "pull"}, ws);
  int finished = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    copy_tree(pristine, ws);
    run_killed({"spec", "pull"}, ws, random_delay(random, whole));
    const auto revision = status_revision(ws, &finished);
    ASSERT_TRUE(revision.has_value());
    ASSERT_TRUE(*revision == 12 || *revision == 13) << *revision;
    expect_exactly(ws, *revision == 12 ? r12 : r13, *revision);
    nlohmann::json info = nlohmann::json::parse(read_file_text((ws / ".quillmarsh/base.json").string()));
    EXPECT_EQ(info["change_set"]["id"], "cs-4");
    EXPECT_THAT(stray_temporaries(ws), ::testing::IsEmpty());
    ProcessResult again = run({"spec", "pull"}, ws);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    expect_exactly(ws, r13, 13);
  }
  RecordProperty("finished_records", finished);
}

// A copy at r12 whose user changed, deleted and added files; some changes
// merge with r13's cleanly, some conflict.
void edit_as_user(const fs::path& copy, const Files& r12) {
  int i = 0;
  for (const auto& [path, content] : r12) {
    if (i % 3 == 0) write_file(copy / path, content + "mine = " + std::to_string(i) + "\n");
    if (i % 3 == 1) write_file(copy / path, "id = 0\n" + content.substr(content.find('\n') + 1));
    if (i % 17 == 2) fs::remove(copy / path);
    ++i;
  }
  write_file(copy / "layers/mine.toml", "mine = true\n");
}

TEST_F(CrashSafety, AKilledRebaseIsFinishedAndNeverMergedTwice) {
  const fs::path pristine = fs::path(sandbox.dir()) / "pristine";
  const fs::path reference = fs::path(sandbox.dir()) / "reference";
  ASSERT_EQ(run({"spec", "pull", "pristine", "--revision", "12"}).exit_code, 0);
  edit_as_user(pristine, r12);
  const Files edited = spec_files(pristine);
  latest = 13;
  copy_tree(pristine, reference);
  const auto whole = timed_run({"rebase"}, reference);
  const Files rebased = spec_files(reference);
  ASSERT_NE(rebased, edited);
  ASSERT_FALSE(has_nested_conflict(rebased));
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    copy_tree(pristine, ws);
    run_killed({"rebase"}, ws, random_delay(random, whole));
    ProcessResult status = run({"status"}, ws);
    ASSERT_EQ(status.exit_code, 0) << status.err;
    const Files now = spec_files(ws);
    const bool done = now == rebased;
    EXPECT_TRUE(done || now == edited) << "a mixed tree after a kill";
    EXPECT_EQ(pristine_base(ws.string()), done ? r13 : r12);
    EXPECT_THAT(stray_temporaries(ws), ::testing::IsEmpty());
    ProcessResult again = run({"rebase"}, ws);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(spec_files(ws), rebased);
    EXPECT_FALSE(has_nested_conflict(spec_files(ws)));
    EXPECT_EQ(read_file_text((ws / ".quillmarsh/base.json").string()),
              read_file_text((reference / ".quillmarsh/base.json").string()));
  }
}

TEST_F(CrashSafety, AKilledRestoreLeavesTheBeforeOrTheAfter) {
  const fs::path pristine = fs::path(sandbox.dir()) / "pristine";
  const fs::path reference = fs::path(sandbox.dir()) / "reference";
  ASSERT_EQ(run({"spec", "pull", "pristine", "--revision", "13"}).exit_code, 0);
  std::vector<std::string> args = {"restore", "--revision", "12"};
  for (const auto& [path, content] : r12) args.push_back(path);
  copy_tree(pristine, reference);
  const auto whole = timed_run(args, reference);
  const Files restored = spec_files(reference);
  const std::string base_json = read_file_text((pristine / ".quillmarsh/base.json").string());
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    copy_tree(pristine, ws);
    run_killed(args, ws, random_delay(random, whole));
    ProcessResult status = run({"status"}, ws);
    ASSERT_EQ(status.exit_code, 0) << status.err;
    const Files now = spec_files(ws);
    EXPECT_TRUE(now == restored || now == r13) << "a mixed tree after a kill";
    EXPECT_EQ(pristine_base(ws.string()), r13);
    EXPECT_EQ(read_file_text((ws / ".quillmarsh/base.json").string()), base_json);
    EXPECT_THAT(stray_temporaries(ws), ::testing::IsEmpty());
  }
}

// A copy as older versions left it: the base as a directory of files.
void to_older_layout(const fs::path& copy) {
  const Files base = pristine_base(copy.string());
  for (const auto& [path, content] : base) write_file(copy / ".quillmarsh/base" / path, content);
  fs::remove(copy / ".quillmarsh/base.pack");
}

TEST_F(CrashSafety, ACopyOfTheOlderLayoutIsReadThenConvertedOnceWhateverTheKill) {
  const fs::path pristine = fs::path(sandbox.dir()) / "pristine";
  ASSERT_EQ(run({"spec", "pull", "pristine", "--revision", "12"}).exit_code, 0);
  to_older_layout(pristine);
  ASSERT_TRUE(fs::is_directory(pristine / ".quillmarsh/base"));

  // Read as it is: a clean copy, and an edit shows against its base.
  copy_tree(pristine, ws);
  int finished = 0;
  EXPECT_EQ(status_revision(ws, &finished), 12);
  write_file(ws / r12.begin()->first, "edited = 1\n");
  ProcessResult status = run({"status"}, ws);
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr(r12.begin()->first));
  EXPECT_FALSE(fs::exists(ws / ".quillmarsh/base.pack"));

  // A pull of the revision it holds writes no file of the tree, and makes
  // the base a pack.
  copy_tree(pristine, ws);
  ASSERT_EQ(run({"spec", "pull", "--revision", "12"}, ws).exit_code, 0);
  expect_exactly(ws, r12, 12);
  EXPECT_TRUE(fs::exists(ws / ".quillmarsh/base.pack"));
  EXPECT_FALSE(fs::exists(ws / ".quillmarsh/base"));

  // A pull to r13 killed anywhere, the conversion included.
  latest = 13;
  copy_tree(pristine, ws);
  const auto whole = timed_run({"spec", "pull"}, ws);
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    copy_tree(pristine, ws);
    run_killed({"spec", "pull"}, ws, random_delay(random, whole));
    const auto revision = status_revision(ws, &finished);
    ASSERT_TRUE(revision == 12 || revision == 13);
    expect_exactly(ws, *revision == 12 ? r12 : r13, *revision);
    // Converted, or not at all.
    EXPECT_NE(fs::exists(ws / ".quillmarsh/base.pack"), fs::exists(ws / ".quillmarsh/base"));
    EXPECT_THAT(stray_temporaries(ws), ::testing::IsEmpty());
    ProcessResult again = run({"spec", "pull"}, ws);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    expect_exactly(ws, r13, 13);
    EXPECT_FALSE(fs::exists(ws / ".quillmarsh/base"));
  }
}

// --- several commands at once -------------------------------------------

constexpr int kParallel = 20;
constexpr int kRounds = 2;

const char* const kLockMessage = "another quillctl command is changing this working copy (pid ";

std::vector<ProcessResult> run_together(CrashSafety& test, const std::vector<std::vector<std::string>>& commands,
                                        const fs::path& cwd) {
  std::vector<std::future<ProcessResult>> running;
  for (const auto& args : commands) {
    running.push_back(std::async(
        std::launch::async, [&test, args, cwd] { return run_process(QUILLCTL_BIN, args, test.options_for(cwd)); }));
  }
  std::vector<ProcessResult> results;
  for (auto& r : running) results.push_back(r.get());
  return results;
}

void expect_done_or_locked(const std::vector<ProcessResult>& results) {
  for (const ProcessResult& r : results) {
    if (r.exit_code == 0) continue;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr(kLockMessage));
  }
}

TEST_F(CrashSafety, ParallelPullsLeaveOneRevision) {
  ASSERT_EQ(run({"spec", "pull", "ws", "--revision", "12"}).exit_code, 0);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < kParallel; ++i) commands.push_back({"spec", "pull", "--revision", i % 2 ? "13" : "12"});
    expect_done_or_locked(run_together(*this, commands, ws));
    int finished = 0;
    const auto revision = status_revision(ws, &finished);
    ASSERT_TRUE(revision == 12 || revision == 13);
    expect_exactly(ws, *revision == 12 ? r12 : r13, *revision);
  }
}

TEST_F(CrashSafety, ParallelRebasesMergeOnce) {
  ASSERT_EQ(run({"spec", "pull", "ws", "--revision", "12"}).exit_code, 0);
  edit_as_user(ws, r12);
  const fs::path pristine = fs::path(sandbox.dir()) / "pristine";
  const fs::path reference = fs::path(sandbox.dir()) / "reference";
  copy_tree(ws, pristine);
  copy_tree(ws, reference);
  latest = 13;
  ASSERT_EQ(run({"rebase"}, reference).exit_code, 0);
  const Files rebased = spec_files(reference);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    copy_tree(pristine, ws);
    expect_done_or_locked(run_together(*this, std::vector<std::vector<std::string>>(kParallel, {"rebase"}), ws));
    EXPECT_EQ(spec_files(ws), rebased);
    EXPECT_FALSE(has_nested_conflict(spec_files(ws)));
    EXPECT_EQ(pristine_base(ws.string()), r13);
  }
}

TEST_F(CrashSafety, ParallelRestoresWriteTheRevisionOnce) {
  ASSERT_EQ(run({"spec", "pull", "ws", "--revision", "13"}).exit_code, 0);
  std::vector<std::string> args = {"restore", "--revision", "12"};
  for (const auto& [path, content] : r12) args.push_back(path);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    expect_done_or_locked(run_together(*this, std::vector<std::vector<std::string>>(kParallel, args), ws));
    Files expected = r13;
    for (const auto& [path, content] : r12) expected[path] = content;
    EXPECT_EQ(spec_files(ws), expected);
    EXPECT_EQ(pristine_base(ws.string()), r13);
  }
}

TEST_F(CrashSafety, ASecondWriterWaitsThenFailsHavingChangedNothing) {
  ASSERT_EQ(run({"spec", "pull", "ws", "--revision", "12"}).exit_code, 0);
  latest = 13;
  // This process holds the lock as another quillctl would.
  const int fd = ::open((ws / ".quillmarsh/lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"spec", "pull"}, {"rebase"}, {"restore", "--revision", "13", r12.begin()->first}, {"status"}, {"diff"}};
  const auto results = run_together(*this, commands, ws);
  const std::string message =
      "error: another quillctl command is changing this working copy (pid " + std::to_string(::getpid()) + ")\n";
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i][0]);
    EXPECT_EQ(results[i].exit_code, 1);
    EXPECT_EQ(results[i].err, message);
  }
  expect_exactly(ws, r12, 12);
  ::close(fd);  // the holder ends
  EXPECT_EQ(run({"status"}, ws).exit_code, 0);
}

TEST_F(CrashSafety, ReadersFinishAStoppedChangeBeforeTheyRead) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string request;  // a request that shows the finished record was read, if any
  } cases[] = {
      {"log of a path", {"log", "layers/a.toml"}, "GET /api/v1/spec/revisions?path=layers%2Fa.toml"},
      {"the working copy's change set", {"changeset", "validate"}, "POST /api/v1/change-sets/9/validate"},
      {"a journey file of the copy", {"journey", "try", "journeys/j.toml"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ws);
    ASSERT_EQ(run({"spec", "pull", "ws", "--revision", "12"}).exit_code, 0);
    service.clear_requests();
    // A pull to 13 stopped after its record, before base.json was written.
    write_file(ws / ".quillmarsh/pending.pack", "");
    write_file(ws / ".quillmarsh/pending.json",
               R"({"version":1,"operation":"pull","from":12,"to":13,)"
               R"("base_info":{"revision":13,"change_set":{"id":"cs-9","number":9,"state":"open"}},)"
               R"("pack_size":0,"tree":[],"base":[]})");
    write_file(ws / "journeys/j.toml", "kind = \"Journey\"\n");
    ProcessResult r = run(c.args, ws);
    EXPECT_THAT(r.err, ::testing::HasSubstr("finished an interrupted pull to r13"));
    EXPECT_FALSE(fs::exists(ws / ".quillmarsh/pending.json"));
    const auto sent = targets();
    if (!c.request.empty()) {
      EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const std::string& t) { return t.starts_with(c.request); }))
          << ::testing::PrintToString(sent);
    }
  }
}

TEST_F(CrashSafety, AFileTheUserChangedAfterTheKillIsKept) {
  ASSERT_EQ(run({"spec", "pull", "ws", "--revision", "12"}).exit_code, 0);
  const std::string a = "layers/g1/f1.toml";
  const std::string b = "layers/g2/f2.toml";
  // What was at each place when the pull to 13 decided its change.
  auto found = [&](const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat((ws / path).c_str(), &st), 0);
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return nlohmann::json::array({uint64_t(st.st_ino), uint64_t(st.st_size), ns(st.st_mtim), ns(st.st_ctim)});
  };
  // The pull was killed once its record was written, before it moved a file.
  const nlohmann::json record = {{"version", 2},
                                 {"operation", "pull"},
                                 {"from", 12},
                                 {"to", 13},
                                 {"base_info", {{"revision", 13}}},
                                 {"pack_size", 12},
                                 {"tree", {{a, 0, 6, found(a)}, {b, 6, 6, found(b)}}},
                                 {"base", {{a, 0, 6}, {b, 6, 6}}}};
  write_file(ws / ".quillmarsh/pending.pack", "x = 1\ny = 1\n");
  write_file(ws / ".quillmarsh/pending.json", record.dump());
  // Written in a later clock tick than the stamps it holds, as the pull
  // writes it.
  const int64_t written = record["tree"][0][3][3].get<int64_t>() + 4'000'000;
  const timespec times[2] = {{written / 1'000'000'000, written % 1'000'000'000},
                             {written / 1'000'000'000, written % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (ws / ".quillmarsh/pending.json").c_str(), times, 0), 0);
  write_file(ws / b, "mine = 1\n");

  const ProcessResult status = run({"status"}, ws);
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.err,
            "finished an interrupted pull to r13\n"
            "left layers/g2/f2.toml as it is: it was changed after the interrupted pull began\n");
  EXPECT_EQ(status.out, "r13\nmodified layers/g2/f2.toml  (1 syntax error(s))\n");
  EXPECT_EQ(read_file_text((ws / a).string()), "x = 1\n");
  EXPECT_EQ(read_file_text((ws / b).string()), "mine = 1\n");
  EXPECT_EQ(pristine_base(ws.string()).at(b), "y = 1\n");
}

TEST_F(CrashSafety, APathBothFileAndDirectoryIsRefusedBeforeAnyWrite) {
  archive(14, tar_gz({entry("layers/a.toml", "a = 1\n"), entry("layers/a.toml/x.toml", "x = 1\n")}));
  const std::string refusal = "error: layers/a.toml is both a file and the directory of layers/a.toml/x.toml\n";
  ProcessResult first = run({"spec", "pull", "fresh", "--revision", "14"});
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_EQ(first.err, refusal);
  EXPECT_FALSE(fs::exists(fs::path(sandbox.dir()) / "fresh/.quillmarsh"));
  EXPECT_EQ(spec_files(fs::path(sandbox.dir()) / "fresh"), Files{});

  ASSERT_EQ(run({"spec", "pull", "ws", "--revision", "12"}).exit_code, 0);
  ProcessResult update = run({"spec", "pull", "--revision", "14"}, ws);
  EXPECT_EQ(update.exit_code, 1);
  EXPECT_EQ(update.err, refusal);
  expect_exactly(ws, r12, 12);
  // Nothing was left half done: the next pull is not refused.
  ProcessResult next = run({"spec", "pull", "--revision", "13"}, ws);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  expect_exactly(ws, r13, 13);
}

}  // namespace
}  // namespace qm::test
