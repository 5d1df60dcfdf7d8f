// The working copy is locked only while a command reads or changes it, never
// while it waits for the service: a reader in another shell goes on while a
// submit waits for its validation, and a command whose copy another command
// moved while it fetched works from the copy as it is under the lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "e2e/workcopy_fixture.h"

namespace qm::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr auto kPatience = std::chrono::seconds(30);

// A one-way signal between the test and the service's handler threads.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class LockScopeE2e : public WorkingCopyE2e {
 protected:
  std::string base_json() { return read_file_text((ws / ".quillmarsh/base.json").string()); }

  // Answers the archive of `revision` with `bytes`; while its first fetch is
  // being answered, `args` run in the copy, their result kept in `inner`.
  void move_during_fetch(int revision, std::string bytes, std::vector<std::string> args) {
    auto moved = std::make_shared<std::atomic<bool>>(false);
    service.route("GET", "/api/v1/spec/revisions/" + std::to_string(revision) + "/archive",
                  [this, moved, bytes, args](const RecordedRequest&) {
                    if (!moved->exchange(true)) inner = run(args, ws);
                    return answer(bytes, "application/gzip");
                  });
  }

  ProcessResult inner;
};

TEST_F(LockScopeE2e, ReadersAndARebaseGoOnWhileASubmitWaitsForItsValidation) {
  pull_r12();
  write_file(ws / "layers/a.toml", layer("a", 3));
  const std::string change_set =
      R"({"id":"cs-7","number":7,"state":"draft","title":"T","base_revision":12,"files_changed":1,)"
      R"("digest":"d-1","validated":true,"validation":{"ok":true,"diagnostics":[]}})";
  Gate validating;
  Gate finish;
  service.route("POST", "/api/v1/change-sets", [&](const RecordedRequest&) { return answer(change_set); });
  service.route("GET", "/api/v1/change-sets/cs-7", [&](const RecordedRequest&) { return answer(change_set); });
  service.route("POST", "/api/v1/change-sets/cs-7/validate", [&](const RecordedRequest&) {
    validating.open();
    return answer(R"({"id":"op-1","state":"running"})");
  });
  service.route("GET", "/api/v1/operations/op-1", [&](const RecordedRequest&) {
    finish.wait();
    return answer(R"({"id":"op-1","state":"succeeded"})");
  });
  service.route("POST", "/api/v1/change-sets/cs-7/submit", [](const RecordedRequest&) {
    return answer(R"({"id":"cs-7","number":7,"state":"submitted","approved":false})");
  });

  auto submit = std::async(std::launch::async, [&] { return run({"changeset", "submit", "-m", "T"}, ws); });
  ASSERT_TRUE(validating.wait());
  const ProcessResult status = run({"status"}, ws);
  const ProcessResult diff = run({"diff", "--stat"}, ws);
  // Revision 13 changes another file: the rebase moves the base under the
  // submit, which must keep the new revision when it records its state.
  latest = 13;
  archive(13, tar_gz({entry("layers/a.toml", layer("a")), entry("layers/deep/b.toml", layer("b", 2)),
                      entry("routes/r.toml", "r = 1\n")}));
  const ProcessResult rebase = run({"rebase"}, ws);
  finish.open();
  const ProcessResult submitted = submit.get();

  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.out, "r12, CS-7 (draft)\nmodified layers/a.toml\n");
  EXPECT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_THAT(diff.out, HasSubstr("layers/a.toml"));
  EXPECT_EQ(rebase.exit_code, 0) << rebase.err;
  EXPECT_THAT(rebase.out, StartsWith("rebased r12 \u2192 r13: 1 file(s) changed\n"));
  EXPECT_EQ(submitted.exit_code, 0) << submitted.err;
  EXPECT_EQ(submitted.out, "CS-7 submitted\n" + service.url() + "/change-sets/7\n");
  EXPECT_EQ(base_json(),
            "{\n  \"revision\": 13,\n  \"change_set\": {\n    \"id\": \"cs-7\",\n    \"number\": 7,\n"
            "    \"state\": \"submitted\"\n  }\n}\n");
  EXPECT_EQ(read_file_text((ws / "layers/a.toml").string()), layer("a", 3));
  EXPECT_EQ(read_file_text((ws / "layers/deep/b.toml").string()), layer("b", 2));
}

TEST_F(LockScopeE2e, APullWorksFromTheCopyAnotherPullMovedWhileItFetched) {
  pull_r12();
  archive(11, tar_gz({entry("layers/a.toml", layer("a")), entry("layers/old.toml", layer("old"))}));
  // Revision 13 lacks routes/r.toml of r12 and layers/old.toml of r11.
  const std::string r13 = tar_gz({entry("layers/a.toml", layer("a", 13)), entry("layers/deep/b.toml", layer("b"))});
  latest = 13;
  move_during_fetch(13, r13, {"spec", "pull", "--revision", "11"});

  const ProcessResult outer = run({"spec", "pull"}, ws);
  EXPECT_EQ(inner.exit_code, 0) << inner.err;
  EXPECT_EQ(outer.exit_code, 0) << outer.err;
  EXPECT_EQ(tree(ws / "layers"),
            (std::map<std::string, std::string>{{"a.toml", layer("a", 13)}, {"deep/b.toml", layer("b")}}));
  EXPECT_FALSE(fs::exists(ws / "routes"));
  EXPECT_EQ(pristine_base(ws.string()), (std::map<std::string, std::string>{{"layers/a.toml", layer("a", 13)},
                                                                            {"layers/deep/b.toml", layer("b")}}));
  EXPECT_EQ(base_json(), "{\n  \"revision\": 13\n}\n");
  const ProcessResult status = run({"status"}, ws);
  EXPECT_EQ(status.out, "r13\nnothing to submit\n");
}

TEST_F(LockScopeE2e, ARebaseThatFindsTheCopyAlreadyMovedMergesNothingTwice) {
  pull_r12();
  write_file(ws / "layers/a.toml", "# mine\n" + layer("a"));
  latest = 13;
  const std::string r13 = tar_gz({entry("layers/a.toml", layer("a", 13)), entry("layers/deep/b.toml", layer("b")),
                                  entry("routes/r.toml", "r = 1\n")});
  move_during_fetch(13, r13, {"rebase"});

  const ProcessResult outer = run({"rebase"}, ws);
  EXPECT_EQ(inner.exit_code, 0) << inner.err;
  EXPECT_THAT(inner.out, StartsWith("rebased r12 \u2192 r13: 1 file(s) changed\n"));
  EXPECT_EQ(outer.exit_code, 0) << outer.err;
  EXPECT_EQ(outer.out, "already at r13\n");
  EXPECT_EQ(read_file_text((ws / "layers/a.toml").string()), "# mine\n" + layer("a", 13));
  EXPECT_EQ(base_json(), "{\n  \"revision\": 13\n}\n");
}

TEST_F(LockScopeE2e, APullGoesOnWhileValidateWaitsForTheService) {
  pull_r12();
  latest = 13;
  archive(13, tar_gz({entry("layers/a.toml", layer("a", 13))}));
  ProcessResult pull;
  service.route("POST", "/api/v1/spec/validate", [&](const RecordedRequest&) {
    pull = run({"spec", "pull"}, ws);
    return answer(R"({"ok":true,"diagnostics":[]})");
  });
  const ProcessResult validate = run({"validate", "layers"}, ws);
  EXPECT_EQ(validate.exit_code, 0) << validate.err;
  EXPECT_EQ(pull.exit_code, 0) << pull.err;
  EXPECT_EQ(base_json(), "{\n  \"revision\": 13\n}\n");
}

// A change set "cs-{n}" numbered n, based on r12, validated.
std::string change_set_answer(int number) {
  return "{\"id\":\"cs-" + std::to_string(number) + "\",\"number\":" + std::to_string(number) +
         R"(,"state":"draft","title":"T","base_revision":12,"files_changed":1,)"
         R"("digest":"d-1","validated":true,"validation":{"ok":true,"diagnostics":[]}})";
}

class TwoSubmitsE2e : public LockScopeE2e {
 protected:
  // The service creates cs-7 first and cs-8 for any later create; `during`
  // runs while the first create is being answered.
  void serve(std::function<void()> during) {
    service.route("POST", "/api/v1/change-sets", [this, during](const RecordedRequest&) {
      const int number = 7 + creates++;
      if (number == 7) during();
      return answer(change_set_answer(number));
    });
    for (const int number : {7, 8}) {
      const std::string path = "/api/v1/change-sets/cs-" + std::to_string(number);
      service.route("GET", path, [number](const RecordedRequest&) { return answer(change_set_answer(number)); });
      service.route("PATCH", path, [](const RecordedRequest&) { return answer("{}"); });
      service.route("PATCH", path + "/files", [](const RecordedRequest&) { return answer("{}"); });
      service.route("GET", path + "/files", [](const RecordedRequest&) {
        return answer(R"({"items":[{"path":"layers/a.toml"}],"next_cursor":null})");
      });
      service.route("POST", path + "/validate",
                    [](const RecordedRequest&) { return answer(R"({"id":"op-1","state":"running"})"); });
    }
  }
  ProcessResult submit(const std::string& title) { return run({"--no-wait", "changeset", "submit", "-m", title}, ws); }

  std::atomic<int> creates = 0;
  const std::string recorded_cs7 =
      "{\n  \"revision\": 12,\n  \"change_set\": {\n    \"id\": \"cs-7\",\n    \"number\": 7,\n"
      "    \"state\": \"draft\"\n  }\n}\n";
};

TEST_F(TwoSubmitsE2e, ASecondSubmitWaitsForTheFirstToRecordItsChangeSet) {
  pull_r12();
  write_file(ws / "layers/a.toml", layer("a", 3));
  ProcessResult second;
  serve([&] { second = submit("T"); });

  const ProcessResult first = submit("T");
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_THAT(first.out, StartsWith("CS-7: validating, operation op-1"));
  // The first holds the copy until its change set is recorded, so the
  // second, run while the first's create is being answered, gives up
  // having created nothing.
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_THAT(second.err, HasSubstr("another quillctl command is changing this working copy (pid"));
  EXPECT_EQ(creates, 1);
  EXPECT_THAT(first.err, Not(HasSubstr("replaces")));
  EXPECT_EQ(base_json(), recorded_cs7);
}

TEST_F(TwoSubmitsE2e, ASecondSubmitStartedMeanwhileUpdatesTheChangeSetTheFirstRecorded) {
  pull_r12();
  write_file(ws / "layers/a.toml", layer("a", 3));
  std::future<ProcessResult> second;
  serve([&] { second = std::async(std::launch::async, [&] { return submit("T"); }); });

  const ProcessResult first = submit("T");
  ASSERT_TRUE(second.valid());
  const ProcessResult later = second.get();
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(later.exit_code, 0) << later.err;
  EXPECT_THAT(later.out, StartsWith("CS-7: validating, operation op-1"));
  EXPECT_EQ(creates, 1);
  EXPECT_THAT(first.err + later.err, Not(HasSubstr("replaces")));
  EXPECT_EQ(base_json(), recorded_cs7);
  EXPECT_THAT(targets(), Contains("PATCH /api/v1/change-sets/cs-7/files"));
}

TEST_F(LockScopeE2e, APullForTheLatestNeverTakesTheCopyBackwards) {
  pull_r12();
  latest = 13;
  const std::string r13 = tar_gz({entry("layers/a.toml", layer("a", 13)), entry("routes/r.toml", "r = 1\n")});
  // While the pull fetches r13, another pull takes the copy to r14.
  const std::string r14 = tar_gz({entry("layers/a.toml", layer("a", 14)), entry("layers/new.toml", layer("new"))});
  archive(14, r14);
  move_during_fetch(13, r13, {"spec", "pull", "--revision", "14"});

  const ProcessResult outer = run({"spec", "pull"}, ws);
  EXPECT_EQ(inner.exit_code, 0) << inner.err;
  EXPECT_EQ(outer.exit_code, 0) << outer.err;
  EXPECT_EQ(outer.out, "pulled r14 into " + ws.string() + ": 2 file(s)\n");
  EXPECT_EQ(base_json(), "{\n  \"revision\": 14\n}\n");
  EXPECT_EQ(tree(ws / "layers"),
            (std::map<std::string, std::string>{{"a.toml", layer("a", 14)}, {"new.toml", layer("new")}}));
  EXPECT_FALSE(fs::exists(ws / "routes"));
  EXPECT_EQ(run({"status"}, ws).out, "r14\nnothing to submit\n");

  // A revision named is checked out even below the copy's.
  const ProcessResult named = run({"spec", "pull", "--revision", "13"}, ws);
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(named.out, "pulled r13 into " + ws.string() + ": 2 file(s)\n");
  EXPECT_EQ(base_json(), "{\n  \"revision\": 13\n}\n");
  EXPECT_EQ(read_file_text((ws / "layers/a.toml").string()), layer("a", 13));
}

TEST_F(LockScopeE2e, ARestoreWritesOntoTheCopyAPullMovedWhileItFetched) {
  pull_r12();
  archive(11, tar_gz({entry("layers/a.toml", layer("a", 11))}));
  latest = 13;
  archive(13, tar_gz({entry("layers/a.toml", layer("a", 13)), entry("routes/r.toml", "r = 1\n")}));
  const std::string r11 = tar_gz({entry("layers/a.toml", layer("a", 11))});
  move_during_fetch(11, r11, {"spec", "pull"});
  const ProcessResult restore = run({"restore", "--revision", "11", "layers/a.toml"}, ws);
  EXPECT_EQ(inner.exit_code, 0) << inner.err;
  EXPECT_EQ(restore.exit_code, 0) << restore.err;
  EXPECT_EQ(read_file_text((ws / "layers/a.toml").string()), layer("a", 11));
  EXPECT_FALSE(fs::exists(ws / "layers/deep"));
  EXPECT_EQ(base_json(), "{\n  \"revision\": 13\n}\n");
  EXPECT_EQ(run({"status"}, ws).out, "r13\nmodified layers/a.toml\n");
}

}  // namespace
}  // namespace qm::test
