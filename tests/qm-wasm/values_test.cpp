#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm-core/text.h"
#include "qm-wasm/default_time.h"
#include "qm-wasm/local_wasm_error.h"
#include "qm-wasm/module_binary.h"
#include "qm-wasm/runner.h"
#include "wasm_test_support.h"

namespace qm::wasm {
namespace {

TEST(ShortDuration, WritesTheLargestWholeUnit) {
  using namespace std::chrono;
  struct Case {
    nanoseconds value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {seconds(5), "5s"},         {milliseconds(1500), "1.5s"},  {milliseconds(250), "250ms"},
      {milliseconds(50), "50ms"}, {microseconds(1500), "1.5ms"}, {microseconds(20), "20\xc2\xb5s"},
      {nanoseconds(7), "7ns"},    {nanoseconds(0), "0ns"},       {nanoseconds(1'000'000'001), "1.000000001s"},
      {seconds(3600), "3600s"},
  };
  for (const auto& c : cases) EXPECT_EQ(short_duration(c.value), c.text) << c.text;
}

TEST(LocalWasmErrorText, EveryVariantHasItsMessage) {
  ModuleKey key{};
  key[31] = 0x0f;
  struct Case {
    Error error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {LocalWasmError::compile("bad"), "compiling the module: bad"},
      {LocalWasmError::not_loaded(key),
       "module 000000000000000000000000000000000000000000000000000000000000000f is not loaded"},
      {LocalWasmError::instantiate("x"), "instantiating the module: x"},
      {LocalWasmError::timeout(std::chrono::seconds(5)), "the module ran longer than 5s"},
      {LocalWasmError::out_of_fuel(), "the module ran out of fuel"},
      {LocalWasmError::exit(3, "boom\n"), "the module exited with code 3: boom\n"},
      {LocalWasmError::trap("m", "e"), "the module trapped: m; stderr: e"},
      {LocalWasmError::invalid_request("r"), "invalid request: r"},
      {LocalWasmError::rejected("as it is"), "as it is"},
      {LocalWasmError::response("r"), "invalid module response: r"},
      {LocalWasmError::cache("/c/x.tmp1-0", 13), "module cache /c/x.tmp1-0: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(DefaultTime, ParsesRfc3339AndWritesUtc) {
  struct Case {
    std::string text;
    int64_t seconds;
    uint32_t nanos;
    std::string utc;
  };
  const std::vector<Case> cases = {
      {"2024-05-01T12:00:00Z", 1714564800, 0, "2024-05-01T12:00:00Z"},
      {"2024-05-01T14:00:00.5+02:00", 1714564800, 500000000, "2024-05-01T12:00:00.5Z"},
      {"2024-05-01t12:00:00.123456789z", 1714564800, 123456789, "2024-05-01T12:00:00.123456789Z"},
      {"2024-05-01 11:30:00-00:30", 1714564800, 0, "2024-05-01T12:00:00Z"},
      {"2024-02-29T00:00:00.0000000001Z", 1709164800, 0, "2024-02-29T00:00:00Z"},
      {"1969-12-31T23:59:59Z", -1, 0, "1969-12-31T23:59:59Z"},
      {"0000-01-01T00:00:00Z", -62167219200, 0, "0000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_default_time(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().display();
    EXPECT_EQ(parsed->unix_seconds, c.seconds) << c.text;
    EXPECT_EQ(parsed->nanos, c.nanos) << c.text;
    EXPECT_EQ(format_rfc3339(*parsed), c.utc) << c.text;
  }
  EXPECT_EQ(format_rfc3339(std::chrono::system_clock::time_point(std::chrono::milliseconds(1714564800120))),
            "2024-05-01T12:00:00.12Z");
}

TEST(DefaultTime, RefusesWhatIsNotRfc3339) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nonsense", "invalid request: default_time nonsense: input contains invalid characters"},
      {"2024-05-01", "invalid request: default_time 2024-05-01: premature end of input"},
      {"2024-05-01T12:00:00", "invalid request: default_time 2024-05-01T12:00:00: premature end of input"},
      {"2024-02-30T00:00:00Z", "invalid request: default_time 2024-02-30T00:00:00Z: input is out of range"},
      {"2024-05-01T12:00:00Zx", "invalid request: default_time 2024-05-01T12:00:00Zx: trailing input"},
      {"2024-05-01T12:00:00.Z",
       "invalid request: default_time 2024-05-01T12:00:00.Z: input contains invalid characters"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_default_time(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().display(), message);
  }
}

TEST(DefaultTime, TheFixedClockIsClampedToUnsigned64Bits) {
  EXPECT_EQ(fixed_clock_nanos({-5, 0, 0}), 0u);
  EXPECT_EQ(fixed_clock_nanos({0, 0, 0}), 0u);
  EXPECT_EQ(fixed_clock_nanos({1, 2, 0}), 1'000'000'002u);
  EXPECT_EQ(fixed_clock_nanos({INT64_MAX, 0, 0}), UINT64_MAX);
}

TEST(ModuleBinary, CapsTheMemoryMaximumAndReadsTheLayout) {
  auto tool = testing::test_module("tool");
  auto before = read_module_layout(tool);
  ASSERT_TRUE(before.ok()) << before.error().display();
  ASSERT_EQ(before->memories.size(), 1u);
  EXPECT_FALSE(before->memories[0].maximum_pages.has_value());
  EXPECT_TRUE(before->has_start_export);
  EXPECT_EQ(before->start_export_type, FunctionType{});

  auto capped = cap_memory_maximum(tool, 64);
  ASSERT_TRUE(capped.ok());
  auto after = read_module_layout(*capped);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->memories[0].initial_pages, before->memories[0].initial_pages);
  EXPECT_EQ(after->memories[0].maximum_pages, 64u);
  EXPECT_EQ(after->imports.size(), before->imports.size());

  // A memory that starts above the cap keeps its limits (the run refuses it).
  auto big = testing::test_module("big_memory");
  auto kept = cap_memory_maximum(big, 16);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, big);

  EXPECT_FALSE(read_module_layout(std::vector<uint8_t>{0, 'a', 's', 'm', 1, 0, 0, 0, 1, 0x7f}).ok());
  EXPECT_FALSE(read_module_layout(std::vector<uint8_t>{'x'}).ok());
}

TEST(LossyText, ReplacesEveryIllFormedByte) {
  EXPECT_EQ(lossy_utf8("ok \xc3\xa9"), "ok \xc3\xa9");
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b\xc3"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
  EXPECT_EQ(lossy_utf8("\xef\xbf\xbd"), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace qm::wasm
