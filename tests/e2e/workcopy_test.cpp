// `spec pull`, `restore` and `log` through the binary against the fake
// service: the working copy on disk, the refusals that keep local edits, and
// archives that try to write where they should not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/workcopy_fixture.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST_F(WorkingCopyE2e, PullWritesTheTreeTheBaseAndTheRecord) {
  archive(12, tar_gz({entry("layers/", "", '5'), entry("layers/a.toml", layer("a")),
                      entry("layers/deep/b.toml", layer("b")), entry("routes/r.toml", "r = 1\n")}));
  ProcessResult r = run({"spec", "pull", "ws"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "pulled r12 into ws: 3 file(s)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET /api/v1/spec/revisions?limit=1", "GET /api/v1/spec/revisions/12/archive"}));
  const std::map<std::string, std::string> files = {
      {"layers/a.toml", layer("a")}, {"layers/deep/b.toml", layer("b")}, {"routes/r.toml", "r = 1\n"}};
  auto on_disk = tree(ws);
  EXPECT_EQ(on_disk.at(".quillmarsh/base.json"), "{\n  \"revision\": 12\n}\n");
  on_disk.erase(".quillmarsh/base.json");
  // The base is one pack of the revision's files.
  EXPECT_EQ(pristine_base(ws.string()), files);
  EXPECT_TRUE(on_disk.contains(".quillmarsh/base.pack"));
  on_disk.erase(".quillmarsh/base.pack");
  std::map<std::string, std::string> expected = files;
  expected[".quillmarsh/lock"] = "";  // the lock file stays empty
  EXPECT_EQ(on_disk, expected);

  // Again at r13 from inside the unchanged copy (a key-order-only edit is no
  // change): b.toml goes and takes its emptied directory with it.
  write_file(ws / "layers/a.toml", shuffled_layer("a"));
  latest = 13;
  archive(13, tar_gz({entry("layers/a.toml", layer("a", 2)), entry("routes/r.toml", "r = 2\n")}));
  service.clear_requests();
  ProcessResult again = run({"spec", "pull"}, ws);
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "pulled r13 into " + ws.string() + ": 2 file(s)\n");
  EXPECT_FALSE(fs::exists(ws / "layers/deep"));
  EXPECT_EQ(read_file_text((ws / "layers/a.toml").string()), layer("a", 2));
  EXPECT_EQ(read_file_text((ws / ".quillmarsh/base.json").string()), "{\n  \"revision\": 13\n}\n");

  // Once a file is changed, the pull is refused before any request.
  write_file(ws / "routes/r.toml", "r = 3\n");
  service.clear_requests();
  const auto before = tree(ws);
  ProcessResult refused = run({"spec", "pull", "--revision", "12"}, ws);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "error: the working copy has changes; run `quillctl rebase` to bring them onto the latest revision\n");
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(tree(ws), before);
}

TEST_F(WorkingCopyE2e, PullKeepsTheChangeSetAndHasAJsonForm) {
  pull_r12();
  write_file(ws / ".quillmarsh/base.json",
             "{\"revision\": 12, \"change_set\": {\"id\": \"cs-7\", \"number\": 7, \"state\": \"open\"}}");
  archive(13, tar_gz({entry("layers/a.toml", layer("a"))}));
  ProcessResult r = run({"-o", "json", "spec", "pull", "--revision", "13", "ws"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"files\": 1,\n  \"revision\": 13,\n  \"root\": \"" + ws.string() + "\"\n}\n");
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /api/v1/spec/revisions/13/archive"});
  EXPECT_EQ(read_file_text((ws / ".quillmarsh/base.json").string()),
            "{\n  \"revision\": 13,\n  \"change_set\": {\n    \"id\": \"cs-7\",\n    \"number\": 7,\n"
            "    \"state\": \"open\"\n  }\n}\n");
}

TEST_F(WorkingCopyE2e, APullOfTheRevisionACleanCopyHoldsFetchesNoArchive) {
  pull_r12();
  const auto before = tree(ws);
  const std::string latest_list = "GET /api/v1/spec/revisions?limit=1";
  const std::string archive_12 = "GET /api/v1/spec/revisions/12/archive";
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool cosmetic_edit;  // a key-order-only edit of a.toml first
    std::vector<std::string> requests;
    std::string out;
  } cases[] = {
      {"named revision", {"spec", "pull", "--revision", "12", "ws"}, false, {}, "pulled r12 into ws: 3 file(s)\n"},
      {"latest", {"spec", "pull", "ws"}, false, {latest_list}, "pulled r12 into ws: 3 file(s)\n"},
      {"json",
       {"-o", "json", "spec", "pull", "--revision", "12", "ws"},
       false,
       {},
       "{\n  \"files\": 3,\n  \"revision\": 12,\n  \"root\": \"" + ws.string() + "\"\n}\n"},
      // Not a change, but not the revision's bytes either: checked out again.
      {"cosmetic edit",
       {"spec", "pull", "--revision", "12", "ws"},
       true,
       {archive_12},
       "pulled r12 into ws: 3 file(s)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cosmetic_edit) write_file(ws / "layers/a.toml", shuffled_layer("a"));
    service.clear_requests();
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(targets(), c.requests);
    EXPECT_EQ(tree(ws), before);
  }
}

TEST_F(WorkingCopyE2e, PullRefusesTargetsItWouldSpoil) {
  pull_r12();
  write_file(fs::path(sandbox.dir()) / "plain/layers/x.toml", "x");
  const struct {
    std::vector<std::string> args;
    fs::path cwd;
    std::string err;
  } cases[] = {
      {{"spec", "pull", "ws/layers"},
       {},
       "error: " + (ws / "layers").string() + " is inside the working copy " + ws.string() +
           "; pull into its root or outside it\n"},
      {{"spec", "pull"},
       ws / "layers",
       "error: " + (ws / "layers").string() + " is inside the working copy " + ws.string() +
           "; pull into its root or outside it\n"},
      {{"spec", "pull", "plain"},
       {},
       "error: " + sandbox.dir() +
           "/plain already holds spec files and is not a "
           "working copy; pull into an empty directory\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = run(c.args, c.cwd);
    EXPECT_EQ(r.exit_code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(WorkingCopyE2e, HostileArchivesWriteNothingOutside) {
  const std::string long_path = "layers/" + std::string(120, 'n') + ".toml";
  const struct {
    std::string name;
    std::string archive;
    std::string err;  // empty: the pull succeeds
  } cases[] = {
      {"parent", tar_gz({entry("layers/a.toml", "a"), entry("../x.toml", "x")}),
       "error: archive contains an invalid path ../x.toml\n"},
      {"absolute", tar_gz({entry("/etc/x.toml", "x")}), "error: archive contains an invalid path /etc/x.toml\n"},
      {"dot", tar_gz({entry("./layers/x.toml", "x")}), "error: archive contains an invalid path ./layers/x.toml\n"},
      {"pax escape", tar_gz({entry("PaxHeaders/x", "26 path=../../evil/x.toml\n", 'x'), entry("layers/x.toml", "x")}),
       "error: archive contains an invalid path ../../evil/x.toml\n"},
      {"truncated", tar_gz({entry("layers/a.toml", std::string(5000, 'a'))}).substr(0, 40),
       "error: truncated gzip input\n"},
      {"skipped entries",
       tar_gz({entry("layers/link.toml", "", '2', "/etc/passwd"), entry("layers/hard.toml", "", '1', "/etc/passwd"),
               entry("layers/c.toml", "c", '7'), entry("././@LongLink", long_path, 'L'), entry("layers/short", "long"),
               entry("PaxHeaders/p", "26 path=routes/pax-a.toml\n", 'x'), entry("routes/p", "pax"),
               entry("layers/dup.toml", "one"), entry("layers/dup.toml", "two")}),
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = "h" + std::to_string(n++);
    archive(20 + n, c.archive);
    ProcessResult r = run({"spec", "pull", "--revision", std::to_string(20 + n), dir});
    if (c.err.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      auto files = tree(fs::path(sandbox.dir()) / dir);
      EXPECT_EQ(files.at(long_path), "long");
      EXPECT_EQ(files.at("routes/pax-a.toml"), "pax");
      EXPECT_EQ(files.at("layers/dup.toml"), "two");
      EXPECT_FALSE(files.contains("layers/link.toml"));
      EXPECT_FALSE(files.contains("layers/hard.toml"));
      EXPECT_FALSE(files.contains("layers/c.toml"));
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_TRUE(tree(fs::path(sandbox.dir()) / dir).empty());
    }
  }
  EXPECT_FALSE(fs::exists(fs::path(sandbox.dir()).parent_path() / "x.toml"));
  EXPECT_FALSE(fs::exists(fs::path(sandbox.dir()) / "evil"));

  // A damaged archive leaves an existing working copy as it was.
  pull_r12();
  const auto before = tree(ws);
  archive(13, tar_gz({entry("layers/a.toml", std::string(5000, 'a'))}).substr(0, 60));
  ProcessResult r = run({"spec", "pull", "--revision", "13"}, ws);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: truncated gzip input\n");
  EXPECT_EQ(tree(ws), before);

  // A link in the working tree is never written through.
  const fs::path outside = fs::path(sandbox.dir()) / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, ws / "bundles");
  archive(14, tar_gz({entry("bundles/b.toml", "evil")}));
  ProcessResult linked = run({"spec", "pull", "--revision", "14"}, ws);
  EXPECT_EQ(linked.exit_code, 1);
  EXPECT_EQ(linked.err,
            "error: " + (ws / "bundles").string() + " is a symbolic link; quillctl does not write through links\n");
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(WorkingCopyE2e, RestoreWritesOrRemovesAndLeavesTheRecord) {
  pull_r12();
  write_file(ws / "layers/a.toml", layer("a", 5));
  fs::remove(ws / "layers/deep/b.toml");
  write_file(ws / "layers/mine.toml", layer("mine"));
  archive(12, tar_gz({entry("layers/a.toml", layer("a")), entry("layers/deep/b.toml", layer("b"))}));
  ProcessResult r = run({"restore", "--revision", "12", "a.toml", "deep/b.toml", "mine.toml", "a.toml"}, ws / "layers");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "restored layers/a.toml\nrestored layers/deep/b.toml\nremoved layers/mine.toml\n");
  EXPECT_EQ(read_file_text((ws / "layers/a.toml").string()), layer("a"));
  EXPECT_EQ(read_file_text((ws / "layers/deep/b.toml").string()), layer("b"));
  EXPECT_FALSE(fs::exists(ws / "layers/mine.toml"));
  EXPECT_EQ(read_file_text((ws / ".quillmarsh/base.json").string()), "{\n  \"revision\": 12\n}\n");

  write_file(ws / "layers/a.toml", layer("a", 5));
  ProcessResult json = run({"-o", "json", "restore", "--revision", "12", "layers/a.toml"}, ws);
  EXPECT_EQ(json.out, "{\n  \"removed\": [],\n  \"restored\": [\n    \"layers/a.toml\"\n  ],\n  \"revision\": 12\n}\n");

  // Errors come before anything is written.
  write_file(ws / "layers/a.toml", layer("a", 5));
  service.clear_requests();
  ProcessResult outside = run({"restore", "--revision", "12", "layers/a.toml", "../x.toml"}, ws);
  EXPECT_EQ(outside.exit_code, 1);
  EXPECT_EQ(outside.err, "error: ../x.toml is outside the working copy " + ws.string() + "\n");
  EXPECT_TRUE(service.requests().empty());
  ProcessResult neither = run({"restore", "--revision", "12", "layers/a.toml", "layers/none.toml"}, ws);
  EXPECT_EQ(neither.exit_code, 2);
  EXPECT_EQ(neither.err, "error: layers/none.toml is in neither revision 12 nor the working copy\n");
  EXPECT_EQ(read_file_text((ws / "layers/a.toml").string()), layer("a", 5));

  ProcessResult nowhere = run({"restore", "--revision", "12", "x.toml"});
  EXPECT_EQ(nowhere.exit_code, 1);
  EXPECT_EQ(nowhere.err, "error: not in a working copy (run `quillctl spec pull` first)\n");
}

TEST_F(WorkingCopyE2e, LogResolvesPathsOnlyInsideAWorkingCopy) {
  pull_r12();
  const std::string revisions =
      R"({"items":[{"revision":12,"created_at":"2026-12-01T10:00:00.123+00:00","author":"ann","change_set":7,"title":"cpu"},)"
      R"({"revision":11,"created_at":"2026-11-30T09:00:00Z","author":"bob","change_set":null,"title":"first"}]})";
  service.route("GET", "/api/v1/spec/revisions", [&](const RecordedRequest&) { return answer(revisions); });
  ProcessResult inside = run({"log", "a.toml", "--limit", "5"}, ws / "layers");
  EXPECT_EQ(inside.exit_code, 0) << inside.err;
  EXPECT_EQ(inside.out,
            "REVISION  CREATED               AUTHOR  CHANGE SET  TITLE\n"
            "r12       2026-12-01T10:00:00Z  ann     CS-7        cpu\n"
            "r11       2026-11-30T09:00:00Z  bob     -           first\n");
  ProcessResult outside = run({"log", "../a.toml"});
  EXPECT_EQ(outside.exit_code, 0) << outside.err;
  ProcessResult whole = run({"-o", "json", "log"}, ws);
  EXPECT_EQ(whole.exit_code, 0);
  EXPECT_THAT(whole.out, HasSubstr("\"author\": \"ann\""));
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/spec/revisions?path=layers%2Fa.toml&limit=5",
                                                 "GET /api/v1/spec/revisions?path=..%2Fa.toml&limit=20",
                                                 "GET /api/v1/spec/revisions?limit=20"}));
  ProcessResult escaping = run({"log", "../../x.toml"}, ws / "layers");
  EXPECT_EQ(escaping.exit_code, 1);
  EXPECT_EQ(escaping.err, "error: ../../x.toml is outside the working copy " + ws.string() + "\n");
}

}  // namespace
}  // namespace qm::test
