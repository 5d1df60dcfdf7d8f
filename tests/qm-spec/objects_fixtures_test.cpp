// Every fixture document reads, renders, is written canonically, and its
// canonical text reads back to the same object; where a golden canonical
// text is kept beside it, the written text equals it byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "qm-spec/canonical.h"
#include "qm-spec/layout.h"
#include "qm-spec/objects.h"
#include "qm-spec/parse.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(QM_TEST_DATA) / "objects";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> fixture_documents() {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    if (entry.path().extension() == ".toml") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

Result<SpecObject> read_document(std::string_view text) {
  QM_TRY_ASSIGN(Json value, parse_spec_text(text));
  return parse_spec_object(value);
}

TEST(ObjectFixtures, EveryKindHasADocument) {
  std::set<SpecKind> kinds;
  for (const auto& path : fixture_documents()) {
    auto object = read_document(read_file(path));
    ASSERT_TRUE(object.ok()) << path << ": " << object.error().display();
    kinds.insert(object->kind);
  }
  EXPECT_EQ(kinds.size(), 9u);
}

TEST(ObjectFixtures, CanonicalTextReadsBackToTheSameObject) {
  for (const auto& path : fixture_documents()) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = read_file(path);
    auto object = read_document(text);
    ASSERT_TRUE(object.ok()) << object.error().display();

    const std::string canonical = write_canonical_object(*object, collect_source_layout(text));
    auto again = read_document(canonical);
    ASSERT_TRUE(again.ok()) << again.error().display() << "\n" << canonical;
    EXPECT_EQ(*again, *object) << canonical;
    EXPECT_EQ(object_to_value(*again), object_to_value(*object));
    // Canonical text is a fixed point.
    EXPECT_EQ(write_canonical_object(*again, collect_source_layout(canonical)), canonical);

    fs::path golden = path;
    golden.replace_extension(".canonical");
    if (fs::exists(golden)) {
      EXPECT_EQ(canonical, read_file(golden));
    }
  }
}

TEST(ObjectFixtures, RenderingKeepsWhatWasRead) {
  auto object = read_document(read_file(kFixtures / "layer-full.toml"));
  ASSERT_TRUE(object.ok()) << object.error().display();
  const auto& layer = std::get<LayerSpec>(object->spec);
  EXPECT_EQ(layer.precedence, -20);
  EXPECT_EQ(layer.bundles, (std::vector<std::string>{"base", "disk"}));
  ASSERT_TRUE(layer.agent_versions.has_value());
  EXPECT_EQ(layer.agent_versions->text, ">=1.30, <2");
  const auto& nginx = layer.instances.at("inputs.nginx");
  EXPECT_EQ(nginx.merge.size(), 2u);
  EXPECT_EQ(instance_plugin(nginx.options), std::nullopt);
  EXPECT_EQ(object_to_value(*object)["spec"]["instances"]["inputs.nginx"]["merge"],
            Json::parse(R"({"tags.env": "replace", "urls": "append"})"));
}

}  // namespace
}  // namespace qm
