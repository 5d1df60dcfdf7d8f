#include "qm-spec/canonical.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "qm-spec/parse.h"

namespace qm {
namespace {

const SourceLayout kNoComments;

Json doc(const char* json) { return Json::parse(json); }

std::string canonical(const Json& document, SpecKind kind, const SourceLayout& layout = kNoComments) {
  return write_canonical_document(document, kind, layout);
}

// Source text through the whole road: read, collect comments, write.
std::string canonical_of_text(const std::string& text, SpecKind kind) {
  Result<Json> value = parse_spec_text(text);
  if (!value.ok()) {
    ADD_FAILURE() << value.error().display();
    return {};
  }
  return write_canonical_document(*value, kind, collect_source_layout(text));
}

TEST(CanonicalDocument, LayerExampleByteForByte) {
  Json layer = doc(R"({
    "apiVersion": "v1alpha1", "kind": "Layer",
    "metadata": {"name": "cpu", "owner": "platform", "labels": {"env": "prod"}},
    "spec": {"precedence": 100, "agentKind": "telegraf", "selector": {},
             "instances": {"inputs.cpu": {"options": {"percpu": true}},
                           "inputs.snmp": {"ensure": "absent"}}}})");
  EXPECT_EQ(canonical(layer, SpecKind::Layer),
            "apiVersion = \"v1alpha1\"\n"
            "kind = \"Layer\"\n"
            "\n"
            "[metadata]\n"
            "name = \"cpu\"\n"
            "owner = \"platform\"\n"
            "labels = { env = \"prod\" }\n"
            "\n"
            "[spec]\n"
            "precedence = 100\n"
            "agentKind = \"telegraf\"\n"
            "selector = {}\n"
            "\n"
            "[spec.instances.\"inputs.cpu\".options]\n"
            "percpu = true\n"
            "\n"
            "[spec.instances.\"inputs.snmp\"]\n"
            "ensure = \"absent\"\n");
}

TEST(CanonicalDocument, FrameEdges) {
  EXPECT_EQ(canonical(Json::object(), SpecKind::Layer), "");
  EXPECT_EQ(canonical(doc(R"({"apiVersion": "v1alpha1", "kind": "Bundle"})"), SpecKind::Bundle),
            "apiVersion = \"v1alpha1\"\nkind = \"Bundle\"\n");
  EXPECT_EQ(canonical(doc(R"({"apiVersion": "v1alpha1", "kind": "Bundle", "spec": {}})"), SpecKind::Bundle),
            "apiVersion = \"v1alpha1\"\nkind = \"Bundle\"\n\n[spec]\n");
  // Non-object metadata and spec, and unknown top-level keys, are not written.
  EXPECT_EQ(canonical(doc(R"({"kind": "Bundle", "metadata": 1, "spec": [], "zz": 1})"), SpecKind::Bundle),
            "kind = \"Bundle\"\n");
  // Metadata in its order, whatever the byte order.
  EXPECT_EQ(canonical(doc(R"({"metadata": {"labels": {}, "description": "d", "owner": "o", "name": "n"}})"),
                      SpecKind::Bundle),
            "[metadata]\nname = \"n\"\nowner = \"o\"\ndescription = \"d\"\nlabels = {}\n");
}

TEST(CanonicalDocument, SpecWithOnlySubTablesHasNoSpecHeader) {
  Json settings = doc(R"({"kind": "Settings", "metadata": {"name": "telegraf", "owner": "p"},
                          "spec": {"status": {"fail": "10m"}}})");
  EXPECT_EQ(canonical(settings, SpecKind::Settings),
            "kind = \"Settings\"\n\n[metadata]\nname = \"telegraf\"\nowner = \"p\"\n\n"
            "[spec.status]\nfail = \"10m\"\n");
}

TEST(CanonicalDocument, ListedKeysFirstThenByteOrder) {
  Json settings = doc(R"({"spec": {"silentAgents": "1d", "pollInterval": "5s", "Zeta": 1,
                                   "watchInterval": "1m", "renderLevel": 2}})");
  EXPECT_EQ(canonical(settings, SpecKind::Settings),
            "[spec]\nrenderLevel = 2\nwatchInterval = \"1m\"\nZeta = 1\npollInterval = \"5s\"\n"
            "silentAgents = \"1d\"\n");
}

TEST(CanonicalDocument, StagesAndInlineNames) {
  Json policy = doc(R"({"spec": {
      "guardrails": {},
      "stages": [{"zeta": 1, "bakeTime": "15m", "selector": {"matchLabels": {"canary": "true"}},
                  "name": "canary", "alpha": 2},
                 {}],
      "appliesTo": {"agentKinds": ["telegraf"]}}})");
  EXPECT_EQ(canonical(policy, SpecKind::RolloutPolicy),
            "[spec]\n"
            "appliesTo = { agentKinds = [\"telegraf\"] }\n"
            "guardrails = {}\n"
            "\n"
            "[[spec.stages]]\n"
            "name = \"canary\"\n"
            "selector = { matchLabels = { canary = \"true\" } }\n"
            "bakeTime = \"15m\"\n"
            "alpha = 2\n"
            "zeta = 1\n"
            "\n"
            "[[spec.stages]]\n");
}

TEST(CanonicalDocument, JourneySecretsDesktopAndBrowser) {
  Json journey = doc(R"({"spec": {
      "secrets": {"pw": {"secretRef": "QA_PW"}},
      "desktop": {"app": "calc"},
      "browser": {"startUrl": "https://x.test", "allowHosts": [], "viewport": {"width": 1, "height": 2}},
      "interval": "5m"}})");
  EXPECT_EQ(canonical(journey, SpecKind::Journey),
            "[spec]\n"
            "interval = \"5m\"\n"
            "browser = { allowHosts = [], startUrl = \"https://x.test\", viewport = { height = 2, "
            "width = 1 } }\n"
            "\n"
            "[spec.desktop]\n"
            "app = \"calc\"\n"
            "\n"
            "[spec.secrets]\n"
            "pw = { secretRef = \"QA_PW\" }\n");
}

TEST(CanonicalDocument, TablesAndArraysInlineOrNot) {
  Json body = doc(R"({"spec": {
      "empty": {}, "sub": {"k": 1},
      "list": [{"a": 1}, {"b": 2}],
      "refs": [{"a": 1}, {"secretRef": "S"}],
      "mixed": [{"a": 1}, 2],
      "matchExpressions": [{"key": "k", "operator": "Exists"}],
      "none": []}})");
  EXPECT_EQ(canonical(body, SpecKind::Layer),
            "[spec]\n"
            "empty = {}\n"
            "matchExpressions = [{ key = \"k\", operator = \"Exists\" }]\n"
            "mixed = [{ a = 1 }, 2]\n"
            "none = []\n"
            "refs = [{ a = 1 }, { secretRef = \"S\" }]\n"
            "\n"
            "[[spec.list]]\n"
            "a = 1\n"
            "\n"
            "[[spec.list]]\n"
            "b = 2\n"
            "\n"
            "[spec.sub]\n"
            "k = 1\n");
}

// A table under `options` of an instance, in inline-small mode.
std::string options_text(const Json& table) {
  Json body = {{"spec", {{"instances", {{"i", {{"options", {{"t", table}}}}}}}}}};
  return canonical(body, SpecKind::Bundle);
}

TEST(CanonicalDocument, SmallTablesInlineUnderOptions) {
  const std::string header = "[spec.instances.i.options]\n";
  EXPECT_EQ(options_text(doc(R"({"a": "1", "b": "2", "c": "3", "d": "4"})")),
            header + "t = { a = \"1\", b = \"2\", c = \"3\", d = \"4\" }\n");
  EXPECT_EQ(options_text(doc(R"({"a": "1", "b": "2", "c": "3", "d": "4", "e": "5"})")),
            "[spec.instances.i.options.t]\na = \"1\"\nb = \"2\"\nc = \"3\"\nd = \"4\"\ne = \"5\"\n");
  EXPECT_EQ(options_text(doc(R"({"a": {}})")), "[spec.instances.i.options.t]\na = {}\n");
  EXPECT_EQ(options_text(doc(R"({"a": {"secretRef": "S"}})")), header + "t = { a = { secretRef = \"S\" } }\n");
  EXPECT_EQ(options_text(doc(R"({"a": [{"x": 1}]})")), "[[spec.instances.i.options.t.a]]\nx = 1\n");
  // "{ a = \"" and "\" }" take 10 bytes.
  Json at80 = {{"a", std::string(70, 'x')}};
  Json at81 = {{"a", std::string(71, 'x')}};
  EXPECT_EQ(options_text(at80), header + "t = { a = \"" + std::string(70, 'x') + "\" }\n");
  EXPECT_EQ(options_text(at81), "[spec.instances.i.options.t]\na = \"" + std::string(71, 'x') + "\"\n");
  // Outside the small mode a non-empty table is a sub-table.
  EXPECT_FALSE(should_inline_table("t", doc(R"({"a": 1})"), false));
  EXPECT_TRUE(should_inline_table("t", doc(R"({"a": 1})"), true));
  EXPECT_TRUE(should_inline_table("labels", doc(R"({"a": {"b": {}}})"), false));
}

TEST(CanonicalDocument, TableWithOnlyInlineLargeLabelsKeepsItsHeader) {
  Json labels = Json::object();
  for (int i = 0; i < 6; ++i) labels["key" + std::to_string(i)] = std::string(20, 'v');
  Json body = {{"spec", {{"group", {{"labels", labels}}}}}};
  std::string text = canonical(body, SpecKind::Layer);
  EXPECT_EQ(text.rfind("[spec.group]\nlabels = { key0 = ", 0), 0u) << text;
}

TEST(CanonicalComments, PlacedAtTheirKeysAndHeaders) {
  std::string source =
      "apiVersion = \"v1alpha1\"\n"
      "   # above kind\n"
      "kind = \"RolloutPolicy\"\n"
      "[metadata]\n"
      "owner = \"p\"\n"
      "name = \"n\"  # the name\n"
      "[spec]\n"
      "appliesTo = { agentKinds = [] }\n"
      "# above the second stage\n"
      "[[spec.stages]]\n"
      "name = \"b\"\n"
      "# above the guardrails\n"
      "[spec.guardrails]\n"
      "maxNotReporting = 3  # at most three\n"
      "# above the first stage\n"
      "[[spec.stages]]\n"
      "name = \"c\"\n"
      "selector = { matchLabels = {} }\n"
      "# trailing\n";
  // The comment "above the second stage" stands above the file's first
  // element: it follows the element index.
  EXPECT_EQ(canonical_of_text(source, SpecKind::RolloutPolicy),
            "apiVersion = \"v1alpha1\"\n"
            "# above kind\n"
            "kind = \"RolloutPolicy\"\n"
            "\n"
            "[metadata]\n"
            "name = \"n\"  # the name\n"
            "owner = \"p\"\n"
            "\n"
            "[spec]\n"
            "appliesTo = { agentKinds = [] }\n"
            "\n"
            "# above the second stage\n"
            "[[spec.stages]]\n"
            "name = \"b\"\n"
            "\n"
            "# above the first stage\n"
            "[[spec.stages]]\n"
            "name = \"c\"\n"
            "selector = { matchLabels = {} }\n"
            "\n"
            "# above the guardrails\n"
            "[spec.guardrails]\n"
            "maxNotReporting = 3  # at most three\n"
            "\n"
            "# trailing\n");
}

TEST(CanonicalComments, CommentsInsideInlineTablesAreDropped) {
  std::string source =
      "[spec]\n"
      "[spec.selector]\n"
      "# above a key that ends up inline\n"
      "matchLabels = { a = \"b\" }  # after it\n"
      "[spec.grant]\n";
  EXPECT_EQ(canonical_of_text(source, SpecKind::Secret),
            "[spec]\ngrant = {}\nselector = { matchLabels = { a = \"b\" } }\n");
}

TEST(CanonicalComments, CommentAboveTableWithoutHeaderStaysWithTheHeaderBelow) {
  std::string source =
      "kind = \"Settings\"\n"
      "# about the body\n"
      "[spec]\n"
      "[spec.status]\n"
      "fail = \"10m\"\n"
      "[spec.x]\n"
      "# about x.y\n"
      "[spec.x.y]\n"
      "# about x.y.z\n"
      "[spec.x.y.z]\n"
      "k = 1\n";
  std::string once = canonical_of_text(source, SpecKind::Settings);
  EXPECT_EQ(once,
            "kind = \"Settings\"\n"
            "\n"
            "# about the body\n"
            "[spec.status]\n"
            "fail = \"10m\"\n"
            "\n"
            "# about x.y\n"
            "# about x.y.z\n"
            "[spec.x.y.z]\n"
            "k = 1\n");
  EXPECT_EQ(canonical_of_text(once, SpecKind::Settings), once);
}

TEST(CanonicalComments, CrLfSourceGivesTheSameText) {
  std::string lf = "# top\napiVersion = \"v1alpha1\"  # v\n[spec]\nprecedence = 1 # p\n# end\n";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string text = canonical_of_text(lf, SpecKind::Layer);
  EXPECT_EQ(text, "# top\napiVersion = \"v1alpha1\"  # v\n\n[spec]\nprecedence = 1  # p\n\n# end\n");
  EXPECT_EQ(canonical_of_text(crlf, SpecKind::Layer), text);
}

TEST(CanonicalComments, UnplaceableCommentsAreLeftOut) {
  Json value = doc(R"({"apiVersion": "v1alpha1", "spec": {"precedence": 1}})");
  // A comment that would break its line must not reach the text.
  SourceLayout bad;
  bad.comment_after[SourcePath{"apiVersion"}] = "# x\nkind = \"Layer\"";
  EXPECT_EQ(write_canonical_document(value, SpecKind::Layer, bad),
            "apiVersion = \"v1alpha1\"\n\n[spec]\nprecedence = 1\n");
  SourceLayout good;
  good.comment_after[SourcePath{"apiVersion"}] = "# fine";
  EXPECT_EQ(write_canonical_document(value, SpecKind::Layer, good),
            "apiVersion = \"v1alpha1\"  # fine\n\n[spec]\nprecedence = 1\n");
}

TEST(CanonicalOrders, PluggableLookup) {
  KeyOrder reversed = {"b", "a"};
  KeyOrderLookup lookup = [&](const TablePlace& place) -> const KeyOrder* {
    return place.header_path == std::vector<std::string>{"spec", "t"} ? &reversed : nullptr;
  };
  Json value = doc(R"({"spec": {"t": {"a": 1, "b": 2, "c": 3}, "a": 1, "b": 2}})");
  EXPECT_EQ(write_canonical_document(value, lookup, kNoComments),
            "[spec]\na = 1\nb = 2\n\n[spec.t]\nb = 2\na = 1\nc = 3\n");
  EXPECT_EQ(write_canonical_document(value, KeyOrderLookup{}, kNoComments),
            "[spec]\na = 1\nb = 2\n\n[spec.t]\na = 1\nb = 2\nc = 3\n");
}

// ---- Fixture documents --------------------------------------------------------

struct Fixture {
  std::string name;
  std::string text;
  SpecKind kind;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  for (const auto& entry : std::filesystem::directory_iterator(QM_TEST_DATA "/spec")) {
    if (entry.path().extension() != ".toml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Fixture f{entry.path().filename().string(), text.str(), SpecKind::Layer};
    Result<Json> value = parse_spec_text(f.text);
    EXPECT_TRUE(value.ok()) << f.name;
    if (!value.ok()) continue;
    Result<SpecKind> kind = parse_spec_kind((*value)["kind"].get<std::string>());
    EXPECT_TRUE(kind.ok()) << f.name;
    if (kind.ok()) f.kind = *kind;
    out.push_back(std::move(f));
  }
  std::sort(out.begin(), out.end(), [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
  return out;
}

TEST(CanonicalFixtures, ReadBackAndWriteAgainUnchanged) {
  std::vector<Fixture> all = fixtures();
  ASSERT_GE(all.size(), 9u);
  for (const auto& f : all) {
    SCOPED_TRACE(f.name);
    Json value = *parse_spec_text(f.text);
    SourceLayout layout = collect_source_layout(f.text);
    for (bool with_comments : {false, true}) {
      std::string text = write_canonical_document(value, f.kind, with_comments ? layout : kNoComments);
      Result<Json> reread = parse_spec_text(text);
      ASSERT_TRUE(reread.ok()) << text;
      EXPECT_EQ(*reread, value) << text;
      SourceLayout again = with_comments ? collect_source_layout(text) : kNoComments;
      EXPECT_EQ(write_canonical_document(*reread, f.kind, again), text);
    }
    // Every comment of the fixtures has a place, so none is lost.
    std::string text = write_canonical_document(value, f.kind, layout);
    for (const auto& [path, lines] : layout.comments_before)
      for (const auto& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line;
    for (const auto& line : layout.closing_comments) EXPECT_NE(text.find(line), std::string::npos);
  }
}

TEST(CanonicalFixtures, LayerGolden) {
  for (const auto& f : fixtures()) {
    if (f.name != "layer-cpu.toml") continue;
    EXPECT_EQ(canonical_of_text(f.text, f.kind),
              "# CPU metrics for every production host.\n"
              "apiVersion = \"v1alpha1\"\n"
              "kind = \"Layer\"\n"
              "\n"
              "[metadata]\n"
              "name = \"cpu\"\n"
              "owner = \"platform\"\n"
              "description = \"Per-CPU metrics, sampled every 10s\"\n"
              "labels = { env = \"prod\", \"team.name\" = \"platform\" }\n"
              "\n"
              "[spec]\n"
              "precedence = 100  # above the base layer\n"
              "agentKind = \"telegraf\"\n"
              "agentVersions = \">=1.28, <2\"\n"
              "bundles = [\"base\", \"system\"]\n"
              "routes = [\"metrics-main\"]\n"
              "selector = { matchExpressions = [{ key = \"role\", operator = \"In\", values = "
              "[\"web\", \"db\"] }], matchLabels = { env = \"prod\" } }\n"
              "\n"
              "[spec.tags]\n"
              "region = \"eu-west\"\n"
              "tier = \"1\"\n"
              "\n"
              "# The CPU input, per core.\n"
              "[spec.instances.\"inputs.cpu\".options]\n"
              "fieldpass = [\"usage_*\"]\n"
              "percpu = true\n"
              "tags = { source = \"cpu\" }\n"
              "totalcpu = false\n"
              "\n"
              "[spec.instances.\"inputs.disk\"]\n"
              "raw = '''\n"
              "# not a comment\n"
              "ignore_fs = [\"tmpfs\"]'''\n"
              "\n"
              "[spec.instances.\"inputs.disk\".merge]\n"
              "mount_points = \"append\"\n"
              "\"tags.\\\"disk.name\\\"\" = \"replace\"\n"
              "\n"
              "[spec.instances.\"inputs.snmp\"]\n"
              "ensure = \"absent\"\n"
              "notes = '''\n"
              "Retired in March;\n"
              "see the 'network' layer.\n"
              "'''\n"
              "\n"
              "# Trailing notes about this layer.\n");
  }
}

// What the writer keeps of a document: the frame's four keys, the tables
// only when they are tables.
Json written_part(const Json& value) {
  Json out = Json::object();
  for (const char* key : {"apiVersion", "kind"})
    if (value.contains(key)) out[key] = value[key];
  for (const char* key : {"metadata", "spec"})
    if (value.contains(key) && value[key].is_object()) out[key] = value[key];
  return out;
}

// Seeded mutations of the fixtures: the reader, the comment lexer and the
// writer must answer every text without crashing, and whatever reads must
// keep its meaning through the canonical text.
TEST(SpecDocumentMutation, NoCrashAndMeaningKept) {
  std::vector<Fixture> all = fixtures();
  std::mt19937 rng(20240611);
  const std::string specials = "\"'#[]{}=.,\n\r\t\\ \x7f\xc3u0";
  int read_back = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = all[rng() % all.size()].text;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      std::size_t at = rng() % text.size();
      switch (rng() % 5) {
        case 0:
          text[at] = specials[rng() % specials.size()];
          break;
        case 1:
          text.insert(at, 1, specials[rng() % specials.size()]);
          break;
        case 2:
          text.erase(at, 1 + rng() % 8);
          break;
        case 3:
          text.insert(at, text.substr(rng() % text.size(), rng() % 40));
          break;
        case 4:
          text.resize(at);
          break;
      }
    }
    std::size_t depth = toml_key_path_depth(text, 256);
    (void)depth;
    SourceLayout layout = collect_source_layout(text);
    Result<Json> value = parse_spec_text(text);
    if (!value.ok()) continue;
    std::string written = write_canonical_document(*value, SpecKind::Layer, layout);
    Result<Json> reread = parse_spec_text(written);
    ASSERT_TRUE(reread.ok()) << text << "\n----\n" << written;
    EXPECT_EQ(*reread, written_part(*value)) << text;
    ++read_back;
  }
  EXPECT_GT(read_back, 100);
}

}  // namespace
}  // namespace qm
