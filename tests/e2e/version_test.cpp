#include <gtest/gtest.h>

#include "support/process.h"

namespace qm::test {
namespace {

TEST(Binary, Runs) {
  ProcessOptions options;
  options.env = {{"PATH", "/usr/bin:/bin"}};
  ProcessResult r = run_process(QUILLCTL_BIN, {}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_GE(r.exit_code, 0);
}

}  // namespace
}  // namespace qm::test
