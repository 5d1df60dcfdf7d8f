// status, diff and rebase through the binary, in a working copy pulled from
// the fake service.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/fake_service.h"
#include "support/tar_gz.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

std::string layer(const std::string& name, const std::string& interval) {
  return "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"" + name +
         "\"\nowner = \"platform\"\n\n[spec]\nprecedence = 10\nagentKind = \"telegraf\"\nselector = {}\n\n"
         "[spec.instances.\"inputs.cpu\".options]\ninterval = \"" +
         interval + "\"\n";
}

using Files = std::map<std::string, std::string>;

// A sandbox with a working copy ws/ and the fake service, which serves the
// revisions the test publishes.
class Workspace {
 public:
  // Publishes the revision and pulls it into ws/.
  void pull(int64_t revision, const Files& files) {
    publish(revision, files);
    const ProcessResult r = run({"spec", "pull"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Makes `revision` with these files the latest one.
  void publish(int64_t revision, const Files& files) {
    std::vector<TarEntry> entries;
    for (const auto& [path, content] : files) entries.push_back({path, content, '0', ""});
    const std::string archive = tar_gz(entries);
    service_.route_json("GET", "/api/v1/spec/revisions", 200,
                        "{\"items\":[{\"revision\":" + std::to_string(revision) + "}],\"next_cursor\":null}");
    service_.route("GET", "/api/v1/spec/revisions/" + std::to_string(revision) + "/archive",
                   [archive](const RecordedRequest&) {
                     return FakeResponse{200, archive, "application/gzip", {}};
                   });
  }

  ProcessResult run(const std::vector<std::string>& args, const std::string& cwd = "ws") const {
    ProcessOptions options;
    options.env = sandbox_.env({{"QUILLCTL_SERVER", service_.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
    options.cwd = sandbox_.file(cwd);
    fs::create_directories(*options.cwd);
    return run_process(QUILLCTL_BIN, args, options);
  }

  std::string path(const std::string& relative) const { return sandbox_.file("ws/" + relative); }
  void write(const std::string& relative, const std::string& text) const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    write_text_file(path(relative), text);
  }
  std::string read(const std::string& relative) const { return read_file_text(path(relative)); }
  FakeService& service() { return service_; }

 private:
  Sandbox sandbox_;
  FakeService service_;
};

// r12 holds an untouched file, one the user deletes and one the user breaks;
// the user adds a fourth.
class OverlayCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.pull(12, {{"bundles/base.toml", "# the base bundle\n"},
                 {"layers/cpu.toml", layer("cpu", "10s")},
                 {"layers/keep.toml", layer("keep", "10s")}});
    ws.write("layers/cpu.toml", layer("cpu", "20s") + "[broken\n");
    ws.write("layers/new.toml", layer("new", "5s"));
    fs::remove(ws.path("bundles/base.toml"));
  }

  Workspace ws;
};

const char kCpuDiff[] =
    "--- a/layers/cpu.toml\n+++ b/layers/cpu.toml\n@@ -11,4 +11,5 @@\n"
    " selector = {}\n \n [spec.instances.\"inputs.cpu\".options]\n-interval = \"10s\"\n+interval = \"20s\"\n+[broken\n";

std::string added_diff(const std::string& path, const std::string& text) {
  std::string lines;
  size_t count = 0;
  for (size_t start = 0; start < text.size(); ++count) {
    const size_t end = text.find('\n', start) + 1;
    lines += "+" + text.substr(start, end - start);
    start = end;
  }
  return "--- a/" + path + "\n+++ b/" + path + "\n@@ -0,0 +1," + std::to_string(count) + " @@\n" + lines;
}

TEST_F(OverlayCommands, StatusListsEveryChangeWithItsLocalFindings) {
  ws.service().clear_requests();
  const ProcessResult text = ws.run({"status"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out,
            "r12\n"
            "deleted  bundles/base.toml\n"
            "modified layers/cpu.toml  (1 syntax error(s))\n"
            "added    layers/new.toml\n");
  EXPECT_EQ(text.err, "");

  const ProcessResult json = ws.run({"status", "-o", "json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(
      json.out,
      "{\n"
      "  \"change_set\": null,\n"
      "  \"files\": [\n"
      "    {\n      \"change\": \"deleted\",\n      \"errors\": 0,\n      \"path\": \"bundles/base.toml\"\n    },\n"
      "    {\n      \"change\": \"modified\",\n      \"errors\": 1,\n      \"path\": \"layers/cpu.toml\"\n    },\n"
      "    {\n      \"change\": \"added\",\n      \"errors\": 0,\n      \"path\": \"layers/new.toml\"\n    }\n"
      "  ],\n"
      "  \"revision\": 12\n"
      "}\n");
  // status never asks the service.
  EXPECT_TRUE(ws.service().requests().empty());
}

TEST_F(OverlayCommands, DiffShowsEveryFileOrTheGivenOnes) {
  const std::string deleted = "--- a/bundles/base.toml\n+++ b/bundles/base.toml\n@@ -1 +0,0 @@\n-# the base bundle\n";
  const std::string added = added_diff("layers/new.toml", layer("new", "5s"));

  const ProcessResult all = ws.run({"diff"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.out, deleted + kCpuDiff + added);

  const ProcessResult layers = ws.run({"diff", "layers/"});
  EXPECT_EQ(layers.exit_code, 0) << layers.err;
  EXPECT_EQ(layers.out, std::string(kCpuDiff) + added);

  // From inside layers/, a path is taken relative to where the user is.
  const ProcessResult here = ws.run({"diff", "new.toml"}, "ws/layers");
  EXPECT_EQ(here.out, added);

  const ProcessResult stat = ws.run({"diff", "--stat"});
  EXPECT_EQ(stat.exit_code, 0) << stat.err;
  EXPECT_EQ(stat.out,
            " bundles/base.toml | +0 -1 (deleted)\n"
            " layers/cpu.toml | +2 -1\n"
            " layers/new.toml | +14 -0 (added)\n"
            " 3 file(s) changed\n");

  const ProcessResult outside = ws.run({"diff", "../elsewhere.toml"});
  EXPECT_EQ(outside.exit_code, 1);
  EXPECT_EQ(outside.out, "");
  EXPECT_EQ(outside.err.rfind("error: ../elsewhere.toml is outside the working copy ", 0), 0u) << outside.err;
}

TEST_F(OverlayCommands, DiffAsJson) {
  const ProcessResult json = ws.run({"diff", "bundles", "-o", "json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out,
            "[\n  {\n    \"change\": \"deleted\",\n    \"path\": \"bundles/base.toml\",\n"
            "    \"unified\": \"--- a/bundles/base.toml\\n+++ b/bundles/base.toml\\n@@ -1 +0,0 @@\\n-# the base "
            "bundle\\n\"\n  }\n]\n");
  const ProcessResult stat = ws.run({"diff", "--stat", "bundles", "-o", "json"});
  EXPECT_EQ(stat.out, "{\n  \"stat\": \" bundles/base.toml | +0 -1 (deleted)\\n 1 file(s) changed\\n\"\n}\n");
}

TEST(OverlayCommandsClean, NothingToSubmitAndNoDiff) {
  Workspace ws;
  ws.pull(12, {{"layers/keep.toml", layer("keep", "10s")}});
  // Spacing the canonical form removes is no change.
  std::string spaced = layer("keep", "10s");
  spaced.replace(spaced.find("interval = "), 11, "interval   =   ");
  ws.write("layers/keep.toml", spaced);
  EXPECT_EQ(ws.run({"status"}).out, "r12\nnothing to submit\n");
  EXPECT_EQ(ws.run({"diff"}).out, "");
  EXPECT_EQ(ws.run({"diff", "--stat"}).out, " 0 file(s) changed\n");
}

TEST(OverlayCommandsClean, DiffKeepsTheFilesBytes) {
  Workspace ws;
  ws.pull(12, {{"layers/crlf.toml", "a = 1\r\nb = 2\r\n"}});
  ws.write("layers/crlf.toml", "a = 1\r\nb = 3\r\n\x1b[2J");
  EXPECT_EQ(ws.run({"diff"}).out,
            "--- a/layers/crlf.toml\n+++ b/layers/crlf.toml\n@@ -1,2 +1,3 @@\n a = 1\r\n-b = 2\r\n+b = 3\r\n"
            "+\x1b[2J\n\\ No newline at end of file\n");
}

TEST(OverlayCommandsClean, OutsideAWorkingCopy) {
  Workspace ws;
  for (const auto& args : std::vector<std::vector<std::string>>{{"status"}, {"diff"}, {"rebase"}}) {
    const ProcessResult r = ws.run(args, "elsewhere");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: not in a working copy (run `quillctl spec pull` first)\n");
  }
}

TEST(Rebase, MergesCleanChangesAndMarksConflicts) {
  Workspace ws;
  const std::string base_a = "# a\n" + layer("a", "10s");
  const std::string base_b = "# b\n" + layer("b", "10s");
  ws.pull(12, {{"layers/a.toml", base_a}, {"layers/b.toml", base_b}, {"layers/gone.toml", layer("gone", "1s")}});
  // The user changes the interval of a and the comment of b.
  ws.write("layers/a.toml", "# a\n" + layer("a", "20s"));
  ws.write("layers/b.toml", "# b, edited\n" + layer("b", "10s"));
  // r13 changes the same line of a, another line of b, and drops gone.
  ws.publish(13, {{"layers/a.toml", "# a\n" + layer("a", "30s")},
                  {"layers/b.toml", "# b\n" + layer("b", "40s")},
                  {"layers/new.toml", layer("new", "1s")}});

  const ProcessResult r = ws.run({"rebase"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "rebased r12 \u2192 r13: 4 file(s) changed\nconflict: layers/a.toml\n");
  EXPECT_EQ(r.err, "");

  std::string conflicted = "# a\n" + layer("a", "10s");
  conflicted.replace(conflicted.find("interval = \"10s\"\n"), 17,
                     "<<<<<<< working copy\ninterval = \"20s\"\n=======\ninterval = \"30s\"\n>>>>>>> r13\n");
  EXPECT_EQ(ws.read("layers/a.toml"), conflicted);
  EXPECT_EQ(ws.read("layers/b.toml"), "# b, edited\n" + layer("b", "40s"));
  EXPECT_EQ(ws.read("layers/new.toml"), layer("new", "1s"));
  EXPECT_FALSE(fs::exists(ws.path("layers/gone.toml")));
  EXPECT_EQ(ws.read(".quillmarsh/base.json"), "{\n  \"revision\": 13\n}\n");
  const auto base = pristine_base(ws.path(""));
  EXPECT_EQ(base.at("layers/a.toml"), "# a\n" + layer("a", "30s"));
  EXPECT_FALSE(base.contains("layers/gone.toml"));

  const ProcessResult again = ws.run({"rebase", "-o", "json"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "{\n  \"changed\": [],\n  \"conflicts\": [],\n  \"from\": 13,\n  \"revision\": 13\n}\n");
  EXPECT_EQ(ws.run({"rebase"}).out, "already at r13\n");
}

// The stat index only spares reading files; whatever state it is in, the
// rebase merges what is on disk, a same-size edit with its time put back
// included.
TEST(Rebase, TheStatIndexNeverChangesWhatIsMerged) {
  const std::string base_b = "# b\n" + layer("b", "10s");
  const Files r13 = {{"layers/a.toml", "# a\n" + layer("a", "30s")},
                     {"layers/b.toml", "# b\n" + layer("b", "40s")},
                     {"layers/c.toml", layer("c", "2s")}};
  const struct {
    const char* name;
    const char* index;  // written over the index; null: as the pull left it, "": removed
  } cases[] = {{"as pulled", nullptr}, {"removed", ""}, {"garbage", "quillctl stat index 4\nnonsense\n"}};
  std::optional<Files> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.pull(12, {{"layers/a.toml", "# a\n" + layer("a", "10s")},
                 {"layers/b.toml", base_b},
                 {"layers/c.toml", layer("c", "1s")}});
    ASSERT_EQ(ws.run({"status"}).exit_code, 0);
    ws.write("layers/a.toml", "# a, longer\n" + layer("a", "10s"));
    const auto when = fs::last_write_time(ws.path("layers/b.toml"));
    ws.write("layers/b.toml", "# B\n" + layer("b", "10s"));
    fs::last_write_time(ws.path("layers/b.toml"), when);
    const fs::path index = ws.path(".quillmarsh/stat-index");
    if (c.index && !*c.index) fs::remove(index);
    if (c.index && *c.index) write_text_file(index.string(), c.index);
    ws.publish(13, r13);

    const ProcessResult r = ws.run({"rebase"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "rebased r12 \u2192 r13: 3 file(s) changed\n");
    Files merged;
    for (const auto& [path, content] : r13) merged[path] = ws.read(path);
    EXPECT_EQ(merged.at("layers/a.toml"), "# a, longer\n" + layer("a", "30s"));
    EXPECT_EQ(merged.at("layers/b.toml"), "# B\n" + layer("b", "40s"));
    EXPECT_EQ(merged.at("layers/c.toml"), layer("c", "2s"));
    if (first) {
      EXPECT_EQ(merged, *first);
    }
    first = merged;
  }
}

TEST(Rebase, JsonNamesChangedAndConflictingPaths) {
  Workspace ws;
  ws.pull(12, {{"layers/a.toml", layer("a", "10s")}});
  fs::remove(ws.path("layers/a.toml"));
  ws.publish(13, {{"layers/a.toml", layer("a", "30s")}});
  const ProcessResult r = ws.run({"rebase", "-o", "json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"changed\": [\n    \"layers/a.toml\"\n  ],\n  \"conflicts\": [\n    \"layers/a.toml\"\n  ],\n"
            "  \"from\": 12,\n  \"revision\": 13\n}\n");
  EXPECT_EQ(ws.read("layers/a.toml"),
            "<<<<<<< working copy\n# (deleted)\n=======\n" + layer("a", "30s") + ">>>>>>> r13\n");
}

TEST(Rebase, AFileThatCannotBeWrittenStopsItBeforeAnyWrite) {
  Workspace ws;
  ws.pull(12, {{"layers/a.toml", layer("a", "10s")}});
  // A directory stands where r13 puts a new file.
  fs::create_directories(ws.path("layers/z.toml"));
  ws.publish(13, {{"layers/a.toml", layer("a", "30s")}, {"layers/z.toml", layer("z", "1s")}});

  const ProcessResult r = ws.run({"rebase"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("layers/z.toml"), std::string::npos) << r.err;
  // Nothing moved: the working file, the base and base.json are those of r12.
  EXPECT_EQ(ws.read("layers/a.toml"), layer("a", "10s"));
  EXPECT_EQ(pristine_base(ws.path("")), (std::map<std::string, std::string>{{"layers/a.toml", layer("a", "10s")}}));
  EXPECT_EQ(ws.read(".quillmarsh/base.json"), "{\n  \"revision\": 12\n}\n");

  // Once the way is clear the same rebase goes through.
  fs::remove(ws.path("layers/z.toml"));
  const ProcessResult retry = ws.run({"rebase"});
  EXPECT_EQ(retry.exit_code, 0) << retry.err;
  EXPECT_EQ(retry.out, "rebased r12 \u2192 r13: 2 file(s) changed\n");
  EXPECT_EQ(ws.read(".quillmarsh/base.json"), "{\n  \"revision\": 13\n}\n");
}

}  // namespace
}  // namespace qm::test
