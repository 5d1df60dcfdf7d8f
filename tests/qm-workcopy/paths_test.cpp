#include "qm-workcopy/paths.h"

#include <gtest/gtest.h>

#include "workcopy_test_support.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

TEST(NormalizeLexically, ResolvesDotsByTextAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/./b/../c", "/a/c"}, {"/../a", "/a"}, {"../a", "a"}, {"a/link/../b", "a/b"}, {"/a/b/", "/a/b"}, {".", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_lexically(in), fs::path(out)) << in;
}

TEST(ResolveSpecPath, NamesPathsInsideTheRootOnly) {
  const WorkingCopy copy{"/w/ws", {}};
  const struct {
    const char* cwd;
    const char* argument;
    const char* result;  // nullptr: outside
  } cases[] = {
      {"/w/ws", ".", ""},
      {"/w/ws/layers", "a.toml", "layers/a.toml"},
      {"/w/ws/layers", "../routes/r.toml", "routes/r.toml"},
      {"/w/ws", "layers/../routes/r.toml", "routes/r.toml"},
      {"/w/ws", "/w/ws/layers/x.toml", "layers/x.toml"},
      {"/elsewhere", "/w/ws/layers/x.toml", "layers/x.toml"},
      {"/w/ws", "../x.toml", nullptr},
      {"/w/ws", "/etc/passwd", nullptr},
      {"/w/ws", "../ws2/x.toml", nullptr},
      {"/w/WS", "x.toml", nullptr},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_spec_path(copy, c.cwd, c.argument);
    if (c.result) {
      ASSERT_TRUE(resolved.ok()) << c.argument;
      EXPECT_EQ(*resolved, c.result) << c.argument;
    } else {
      ASSERT_FALSE(resolved.ok()) << c.argument;
      EXPECT_EQ(resolved.error().display_alternate(), std::string(c.argument) + " is outside the working copy /w/ws");
    }
  }
}

TEST(PathFilter, ResolvesInOrderAndMatchesWholeSegments) {
  const WorkingCopy copy{"/w/ws", {}};
  auto filter = resolve_path_filter(copy, "/w/ws", {"layers", "layers/", "./layers"});
  ASSERT_TRUE(filter.ok());
  EXPECT_EQ(*filter, (PathFilter{"layers"}));
  EXPECT_TRUE(matches_path_filters("layers/a.toml", *filter));
  EXPECT_TRUE(matches_path_filters("layers", *filter));
  EXPECT_FALSE(matches_path_filters("layers2/a.toml", *filter));
  EXPECT_TRUE(matches_path_filters("x.toml", {}));
  EXPECT_TRUE(matches_path_filters("x.toml", {""}));
  EXPECT_TRUE(matches_path_filters("layers/a.toml", {"layers/"}));

  auto outside = resolve_path_filter(copy, "/w/ws", {"../a.toml", "../b.toml"});
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().display_alternate(), "../a.toml is outside the working copy /w/ws");
}

TEST(CollectDiffFiles, ShowsCanonicalTextWherePossible) {
  const std::string reordered =
      "kind = \"Layer\"\napiVersion = \"v1alpha1\"\n[metadata]\nowner = \"platform\"\nname = \"cpu\"\n"
      "[spec]\nselector = {}\nagentKind = \"telegraf\"\nprecedence = 1\n";
  const WorkingChanges changes{{"layers/a.toml", reordered},
                               {"layers/b.toml", "x = = 1"},
                               {"layers/c.toml", std::nullopt},
                               {"routes/r.toml", "x"}};
  WorkingChanges shown = collect_diff_files(changes, {"layers"});
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown["layers/a.toml"],
            "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"cpu\"\nowner = \"platform\"\n\n"
            "[spec]\nprecedence = 1\nagentKind = \"telegraf\"\nselector = {}\n");
  EXPECT_EQ(shown["layers/b.toml"], "x = = 1");
  EXPECT_EQ(shown["layers/c.toml"], std::nullopt);
}

TEST(ResolveChangeSet, ArgumentElseTheRecordedNumber) {
  test::ScratchDir dir;
  EXPECT_EQ(*resolve_change_set("/nonexistent", std::string("17")), "17");
  auto none = resolve_change_set(dir.path(), std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().is<UsageError>());
  EXPECT_EQ(none.error().display_alternate(), "no change set given and the working copy has none");

  test::put_file(dir / ".quillmarsh/base.json", "{\"revision\": 1}");
  EXPECT_FALSE(resolve_change_set(dir.path(), std::nullopt).ok());
  test::put_file(dir / ".quillmarsh/base.json", "{\"revision\": 1, \"change_set\": {\"id\": \"x\", \"number\": -5}}");
  EXPECT_EQ(*resolve_change_set(dir.path(), std::nullopt), "-5");
  test::put_file(dir / ".quillmarsh/base.json", "{");
  EXPECT_FALSE(resolve_change_set(dir.path(), std::nullopt).error().is<UsageError>());
}

TEST(OverlayJson, PathOrderWithDeletionsAsNull) {
  WorkingChanges changes{{"b/route.toml", std::nullopt}, {"a/layer.toml", "x = 1\n"}};
  const char* expected = R"([{"content":"x = 1\n","path":"a/layer.toml"},{"content":null,"path":"b/route.toml"}])";
  EXPECT_EQ(Json(file_contents_json(changes)).dump(), expected);
  EXPECT_EQ(Json(overlay_files_to_value(WorkingChanges(changes))).dump(), expected);
  EXPECT_EQ(Json(file_contents_json({})).dump(), "[]");
  EXPECT_EQ(overlay_request_value(WorkingCopy{"/w", {12, std::nullopt}}, std::move(changes)).dump(),
            std::string(R"({"base_revision":12,"changes":)") + expected + "}");

  EXPECT_EQ(change_set_ref_to_value({"id-1", 5, std::nullopt}).dump(), R"({"id":"id-1","number":5})");
  EXPECT_EQ(change_set_ref_to_value({"id-1", 5, "open"}).dump(), R"({"id":"id-1","number":5,"state":"open"})");
}

}  // namespace
}  // namespace qm
