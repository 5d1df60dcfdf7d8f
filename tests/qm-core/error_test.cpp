#include "qm-core/error.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "qm-core/result.h"

namespace qm {
namespace {

TEST(Error, DisplaysOutermostAndWholeChain) {
  Error e = Error::io(2).context("reading a.toml").context("loading config");
  EXPECT_EQ(e.display(), "loading config");
  EXPECT_EQ(e.display_alternate(), "loading config: reading a.toml: No such file or directory (os error 2)");
  EXPECT_TRUE(e.is<IoError>());
  EXPECT_FALSE(e.is<UsageError>());
}

Result<int> half(int x) {
  if (x % 2) return usage_error("odd");
  return x / 2;
}

Result<int> quarter(int x) {
  QM_TRY_ASSIGN(int h, half(x));
  QM_TRY_ASSIGN(int q, half(h));
  return q;
}

TEST(Result, PropagatesFirstFailure) {
  EXPECT_EQ(*quarter(8), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display_alternate(), "odd");
  EXPECT_TRUE(r.error().is<UsageError>());
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(Error, FindsATypedContext) {
  Error e = Error::io(5).context("sending").context_kind(UsageError("fix the flag")).context("outer");
  EXPECT_TRUE(e.is<UsageError>());
  EXPECT_TRUE(e.is<IoError>());
  EXPECT_EQ(e.display_alternate(), "outer: fix the flag: sending: Input/output error (os error 5)");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

Status fails_with(std::string text) { return Error::msg(std::move(text)); }
Result<int> fails_with_int(std::string text) { return Error::msg(std::move(text)); }

Status adds_context_in_try() {
  QM_TRY(fails_with("disk full").context("writing base.json"));
  return {};
}

Result<int> adds_context_in_try_assign() {
  QM_TRY_ASSIGN(int n, fails_with_int("bad number").context("reading line"));
  return n;
}

// A context added inside QM_TRY must not leave the macro holding a reference
// to a temporary that is already gone.
// Reworking replaces the errors of one kind, inner or context, and keeps
// the rest of the chain and its order.
TEST(Error, ReworkReplacesOneKindAndKeepsTheChain) {
  Error e = Error::io(2).context("reading a.toml").context_kind(UsageError("bad file")).context("loading");
  Error reworked = std::move(e).rework<IoError>([](const IoError& io) { return IoError(io.os_error(), "gone"); });
  EXPECT_EQ(reworked.display_alternate(), "loading: bad file: reading a.toml: gone");
  EXPECT_TRUE(reworked.is<UsageError>());
  Error usage = std::move(reworked).rework<UsageError>([](const UsageError&) { return UsageError("other"); });
  EXPECT_EQ(usage.display_alternate(), "loading: other: reading a.toml: gone");
  Error untouched = Error::msg("plain").rework<IoError>([](const IoError&) -> IoError { std::abort(); });
  EXPECT_EQ(untouched.display_alternate(), "plain");
}

TEST(Result, ContextInsideTryKeepsTheError) {
  Status s = adds_context_in_try();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display_alternate(), "writing base.json: disk full");
  Result<int> r = adds_context_in_try_assign();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display_alternate(), "reading line: bad number");
  Result<int> ok = Result<int>(4).context("unused");
  EXPECT_EQ(*ok, 4);
}

}  // namespace
}  // namespace qm
