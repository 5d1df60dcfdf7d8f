#include "qm-core/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qm {
namespace {

TEST(Base64, DecodesTheCanonicalForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmFy", "foobar"},
      {"AP8=", std::string("\0\xff", 2)},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& [text, bytes] : cases) {
    auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.ok()) << text;
    EXPECT_EQ(*decoded, bytes) << text;
    EXPECT_EQ(encode_base64(bytes), text);
  }
}

TEST(Base64, RefusesEverythingElse) {
  for (const std::string text : {"Zg", "Zg=", "Zm9", "Zg===", "====", "Z===", "Zg=a", "Zm=v", "Zm9v\n", " Zm9v",
                                 "Zm9v-_==", "Zh==", "Zm9=", "Zm8=Zm8=", "YQ==YQ=="}) {
    auto decoded = decode_base64(text);
    EXPECT_FALSE(decoded.ok()) << text;
    if (!decoded.ok()) {
      EXPECT_EQ(decoded.error().display_alternate().rfind("invalid base64: ", 0), 0u);
    }
  }
}

TEST(Base64, RoundTripsRandomBytes) {
  std::mt19937 rng(4648);
  for (int round = 0; round < 500; ++round) {
    std::string bytes(rng() % 40, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    auto decoded = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, bytes);
  }
}

}  // namespace
}  // namespace qm
