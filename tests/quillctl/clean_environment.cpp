// The transport tests talk to servers on 127.0.0.1; a proxy set in the
// environment of whoever runs them must not reroute that traffic. Tests that
// exercise the proxy variables set them themselves.
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

class WithoutProxies : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
  }
};

const auto* const kWithoutProxies = ::testing::AddGlobalTestEnvironment(new WithoutProxies);

}  // namespace
