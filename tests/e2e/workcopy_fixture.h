// What the end-to-end tests of the working-copy and change-set commands
// share: a sandbox with a fake service that serves revisions, and helpers
// for spec files, archives and the files on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/fake_service.h"
#include "support/tar_gz.h"

namespace qm::test {

namespace fs = std::filesystem;

inline std::string layer(const std::string& name, int precedence = 1) {
  return "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"" + name +
         "\"\nowner = \"platform\"\n\n[spec]\nprecedence = " + std::to_string(precedence) +
         "\nagentKind = \"telegraf\"\nselector = {}\n";
}

// The same document with its keys in another order: no change.
inline std::string shuffled_layer(const std::string& name) {
  return "kind = \"Layer\"\napiVersion = \"v1alpha1\"\n[spec]\nselector = {}\nagentKind = \"telegraf\"\n"
         "precedence = 1\n[metadata]\nowner = \"platform\"\nname = \"" +
         name + "\"\n";
}

inline FakeResponse answer(std::string body, std::string content_type = "application/json") {
  FakeResponse response;
  response.body = std::move(body);
  response.content_type = std::move(content_type);
  return response;
}

inline TarEntry entry(std::string path, std::string content, char type = '0', std::string link = "") {
  return TarEntry{std::move(path), std::move(content), type, std::move(link)};
}

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file below a directory, as relative path -> content; the caches of
// `.quillmarsh` (what is known of the files on disk) left out.
inline std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string path = fs::relative(e.path(), dir).string();
    if (e.is_regular_file() && !path.ends_with(".quillmarsh/stat-index") &&
        !path.ends_with(".quillmarsh/canonical-cache"))
      files[path] = read_file_text(e.path().string());
  }
  return files;
}

class WorkingCopyE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    service.route("GET", "/api/v1/spec/revisions", [this](const RecordedRequest&) {
      return answer("{\"items\":[{\"revision\":" + std::to_string(latest) + "}],\"next_cursor\":null}");
    });
  }

  // Answers the archive of one revision with these bytes.
  void archive(int revision, std::string bytes) {
    service.route("GET", "/api/v1/spec/revisions/" + std::to_string(revision) + "/archive",
                  [bytes](const RecordedRequest&) { return answer(bytes, "application/gzip"); });
  }

  ProcessResult run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    ProcessOptions options;
    options.env = sandbox.env({{"QUILLCTL_SERVER", service.url()}, {"QUILLCTL_TOKEN", "qmt_test"}});
    options.cwd = cwd.empty() ? sandbox.dir() : cwd.string();
    return run_process(QUILLCTL_BIN, args, options);
  }

  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  // A working copy `ws` at revision 12 with three files.
  void pull_r12() {
    archive(12, tar_gz({entry("layers/", "", '5'), entry("layers/a.toml", layer("a")),
                        entry("layers/deep/b.toml", layer("b")), entry("routes/r.toml", "r = 1\n")}));
    ProcessResult r = run({"spec", "pull", "ws"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    service.clear_requests();
  }

  Sandbox sandbox;
  FakeService service;
  int latest = 12;
  fs::path ws = fs::path(sandbox.dir()) / "ws";
};

}  // namespace qm::test
