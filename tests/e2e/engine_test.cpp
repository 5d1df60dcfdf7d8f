// The HTTP engine library is opened only by commands that reach the
// network: without it the local commands still run, and a network command
// names the library it could not load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "support/tls_fixtures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(Engine, OnlyNetworkCommandsNeedTheEngineLibrary) {
  Sandbox sandbox;
  // The binary alone, without libquillctl-http.so beside it.
  const std::string lonely = sandbox.file("quillctl");
  fs::copy_file(QUILLCTL_BIN, lonely);
  ProcessOptions options;
  options.env = sandbox.env({{"QUILLCTL_SERVER", "http://127.0.0.1:1"}, {"QUILLCTL_TOKEN", "qmt_x"}});
  options.cwd = sandbox.dir();

  for (const std::vector<std::string>& local : {std::vector<std::string>{"--version"}, {"--help"}, {"commands"}}) {
    SCOPED_TRACE(local.front());
    ProcessResult r = run_process(lonely, local, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }

  // Said as it is, not as a refused token.
  options.stdin_text = "qmt_x\n";
  ProcessResult r = run_process(lonely, {"login", "--server", "http://127.0.0.1:1"}, options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, StartsWith("error: cannot load the HTTP engine libquillctl-http.so"));
  EXPECT_THAT(r.err, HasSubstr("cannot open shared object file"));
  EXPECT_FALSE(fs::exists(sandbox.config_path()));
}

TEST(Engine, LocalCommandsLoadNoNetworkOrCryptoLibrary) {
  Sandbox sandbox;
  for (const std::vector<std::string>& local :
       {std::vector<std::string>{"--version"}, {"--help"}, {"commands", "--json"}, {"status"}}) {
    SCOPED_TRACE(local.front());
    // The dynamic loader names every library it opens on the error stream.
    ProcessResult r = sandbox.run(local, "", {{"LD_DEBUG", "libs"}});
    EXPECT_THAT(r.err, HasSubstr("calling init"));
    for (const char* heavy : {"libcurl", "libssl", "libcrypto", "libidn2", "libquillctl-http", "mozjs"}) {
      EXPECT_THAT(r.err, Not(HasSubstr(heavy)));
    }
  }
}

}  // namespace
}  // namespace qm::test
