#include "qm-workcopy/checked_overlay.h"

#include <gtest/gtest.h>

#include "qm-workcopy/spec_file.h"
#include "qm-workcopy/store.h"
#include "workcopy_test_support.h"

namespace qm {
namespace {

using test::layer_text;

TEST(CheckWorkingChanges, AgreesWithTheOverlayAndKeepsWhatTheCheckFound) {
  std::string spaced = layer_text("cosmetic");
  spaced.replace(spaced.find("precedence = "), 13, "precedence   =   ");
  const SpecFiles base = {
      {"layers/broken.toml", layer_text("broken")}, {"layers/cosmetic.toml", layer_text("cosmetic")},
      {"layers/edited.toml", layer_text("edited")}, {"layers/gone.toml", layer_text("gone")},
      {"layers/same.toml", layer_text("same")},
  };
  const SpecFiles work = {
      {"layers/broken.toml", layer_text("broken") + "[oops\n"},
      {"layers/cosmetic.toml", spaced},
      {"layers/edited.toml", layer_text("edited", "20s")},
      {"layers/new.toml", layer_text("new")},
      {"layers/same.toml", layer_text("same")},
      {"bundles/misplaced.toml", layer_text("misplaced")},
  };
  const CheckedChanges checked = check_working_changes(base, work);

  // The same paths and contents as the overlay of the store.
  WorkingChanges plain;
  for (const auto& [path, change] : checked) plain.emplace(path, change.content);
  WorkingChanges expected;
  for (const auto& [path, content] : work) {
    auto old = base.find(path);
    if (old == base.end() || !same_spec_content(path, content, old->second)) expected.emplace(path, content);
  }
  expected.emplace("layers/gone.toml", std::nullopt);
  EXPECT_EQ(plain, expected);

  const CheckedChange& broken = checked.at("layers/broken.toml");
  EXPECT_EQ(broken.findings, 1u);
  EXPECT_FALSE(broken.canonical);
  EXPECT_EQ(broken.shown(), layer_text("broken") + "[oops\n");

  // A Layer outside layers/ fails the directory rule; an added file is checked too.
  EXPECT_EQ(checked.at("bundles/misplaced.toml").findings, 1u);
  EXPECT_EQ(checked.at("layers/new.toml").findings, 0u);
  // A file that passes is shown in its canonical text, not as written.
  auto canonical = [](const std::string& path, const std::string& text) {
    return std::get<std::string>(canonical_spec_text(path, text));
  };
  EXPECT_EQ(checked.at("layers/new.toml").shown(), canonical("layers/new.toml", layer_text("new")));
  EXPECT_NE(checked.at("layers/new.toml").shown(), layer_text("new"));
  EXPECT_EQ(checked.at("layers/edited.toml").canonical, canonical("layers/edited.toml", layer_text("edited", "20s")));

  const CheckedChange& gone = checked.at("layers/gone.toml");
  EXPECT_FALSE(gone.content);
  EXPECT_FALSE(gone.shown());
  EXPECT_EQ(gone.findings, 0u);
}

}  // namespace
}  // namespace qm
