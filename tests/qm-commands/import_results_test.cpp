#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "captured_context.h"
#include "qm-commands/cmds/import.h"
#include "support/failing_writer.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

class ImportResults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm-import-results-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  std::vector<ImportedFile> files_ = {
      {"a.conf", "layers/imported/a.toml", "a = 1\n", {"inputs.cpu"}, {"first", "second"}},
      {"b.conf", "layers/imported/deep/b.toml", "b = 2\n", {}, {}},
  };
};

TEST_F(ImportResults, WritesEveryFileThenOneLinePerFile) {
  Streams streams;
  ASSERT_TRUE(write_import_results(streams.ctx, root_, files_).ok());
  EXPECT_EQ(read(root_ / "layers/imported/a.toml"), "a = 1\n");
  EXPECT_EQ(read(root_ / "layers/imported/deep/b.toml"), "b = 2\n");
  EXPECT_EQ(streams.out->text(),
            "a.conf \xE2\x86\x92 layers/imported/a.toml (1 instance(s))\n"
            "  warning: first\n"
            "  warning: second\n"
            "b.conf \xE2\x86\x92 layers/imported/deep/b.toml (0 instance(s))\n");
}

TEST_F(ImportResults, AFileInTheWayOfOnePathStopsEveryWrite) {
  fs::create_directories(root_ / "layers/imported");
  std::ofstream(root_ / "layers/imported/deep") << "a file where a directory is needed";
  Streams streams;
  EXPECT_FALSE(write_import_results(streams.ctx, root_, files_).ok());
  EXPECT_FALSE(fs::exists(root_ / "layers/imported/a.toml"));
  EXPECT_EQ(streams.out->text(), "");
}

TEST_F(ImportResults, AFailedSummaryIsTheCommandsErrorAndTheFilesStay) {
  Streams streams;
  streams.ctx.out = std::make_unique<FailingWriter>(EPIPE);
  Status status = write_import_results(streams.ctx, root_, files_);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().is<IoError>());
  EXPECT_TRUE(fs::exists(root_ / "layers/imported/deep/b.toml"));
}

}  // namespace
}  // namespace qm
