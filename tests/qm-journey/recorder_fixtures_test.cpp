// Real Chrome Recorder exports (tests/data/recorder, see SOURCES.md there):
// each imports, and the script it gives passes the checker with the real
// engine. Then a seeded, bounded mutation run over the same exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qm-core/text.h"
#include "qm-journey/recorder_import.h"
#include "qm-journey/script_tokens.h"
#include "qm-spec/parse.h"
#include "qm-workcopy/spec_file.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Recording {
  std::string name;
  Json value;
};

// Every recording of the fixtures: a file is one recording, or a map from a
// test name to recordings (values without steps are skipped).
std::vector<Recording> fixture_recordings() {
  std::vector<Recording> out;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(QM_TEST_DATA) / "recorder")) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    Json value = Json::parse(read_bytes(file));
    if (value.contains("steps")) {
      out.push_back({file.filename().string(), std::move(value)});
      continue;
    }
    for (auto& [key, recording] : value.items()) {
      if (recording.is_object() && recording.contains("steps")) {
        out.push_back({file.filename().string() + ": " + key, recording});
      }
    }
  }
  return out;
}

JourneyImportOptions options() {
  JourneyImportOptions o;
  o.name = "recorded";
  o.owner = "web-team";
  return o;
}

std::string script_of(const JourneyImport& imported) {
  auto doc = parse_spec_text(imported.content);
  return doc.ok() ? (*doc)["spec"]["script"].get<std::string>() : std::string();
}

TEST(RecorderFixtures, RealExportsImportAndTheirScriptsPassTheChecker) {
  const std::vector<Recording> recordings = fixture_recordings();
  ASSERT_GE(recordings.size(), 40u);
  size_t imported_count = 0;
  for (const Recording& r : recordings) {
    auto result = import_chrome_recording(options(), r.value);
    if (!result.ok()) {
      // Only a recording that never navigates may fail.
      EXPECT_EQ(result.error().display_alternate(), "invalid recording: the recording has no navigate step") << r.name;
      continue;
    }
    ++imported_count;
    for (const std::string& warning : result->warnings) {
      EXPECT_NE(warning.rfind("script check: ", 0), 0u) << r.name << ": " << warning;
    }
    EXPECT_EQ(check_journey_script(script_of(*result)), std::vector<std::string>{}) << r.name;
  }
  EXPECT_GE(imported_count, 35u);
}

TEST(RecorderFixtures, CoffeeOrderTypesTwoValuesAndKeepsItsHost) {
  auto recording = Json::parse(read_bytes(fs::path(QM_TEST_DATA) / "recorder" / "nightwatch-order-a-coffee.json"));
  auto result = import_chrome_recording(options(), recording);
  ASSERT_TRUE(result.ok()) << result.error().display_alternate();
  EXPECT_EQ(result->typed_values.size(), 2u);
  EXPECT_EQ(result->dropped_passwords, 0u);
  auto doc = parse_spec_text(result->content);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((*doc)["spec"]["browser"]["allowHosts"], Json::parse(R"(["coffee-cart.netlify.app"])"));
  const std::string script = script_of(*result);
  EXPECT_NE(script.find("app.press(\"Tab\");"), std::string::npos) << script;
  for (const TypedValue& typed : result->typed_values) {
    // Each typed value names its own app.fill line.
    size_t line_start = 0;
    for (uint32_t n = 1; n < typed.line; ++n) line_start = script.find('\n', line_start) + 1;
    EXPECT_EQ(script.compare(line_start, 9 + typed.selector.size(), "app.fill(" + typed.selector), 0) << typed.line;
  }
}

// Seeded mutations of the exports: the import and the tokenizer must neither
// crash nor break their promises on any input (run under the sanitizers too).
class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}

  std::string mutate(std::string text) {
    static const std::vector<std::string> kPieces = {"\"",
                                                     "\\",
                                                     "`",
                                                     "${",
                                                     "}",
                                                     "{",
                                                     "/",
                                                     "*",
                                                     "\n",
                                                     "\r",
                                                     "\xe2\x80\xa8",
                                                     "\xe2\x80\xa9",
                                                     "[",
                                                     "]",
                                                     ",",
                                                     ":",
                                                     "'",
                                                     "\\u0000",
                                                     "\\u2028",
                                                     "aria/",
                                                     "xpath/",
                                                     "pierce/",
                                                     "text/",
                                                     "[role=\"",
                                                     "\"]",
                                                     "password",
                                                     "keyUp",
                                                     "navigate",
                                                     "change",
                                                     "null",
                                                     "0",
                                                     "-1",
                                                     "1.5",
                                                     "1e9",
                                                     "[[[[",
                                                     "]]]]"};
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = pick(text.size());
      switch (pick(4)) {
        case 0:
          text[at] = static_cast<char>(pick(256));
          break;
        case 1:
          text.insert(at, kPieces[pick(kPieces.size())]);
          break;
        case 2:
          text.erase(at, pick(16) + 1);
          break;
        default: {
          const size_t length = std::min<size_t>(pick(64) + 1, text.size() - at);
          text.insert(pick(text.size()), text.substr(at, length));
          break;
        }
      }
    }
    return text;
  }

  // Changes one value somewhere in the document: a string gets text edits,
  // anything else is replaced by a value of another kind.
  void mutate_value(Json& root) {
    std::vector<Json*> nodes{&root};
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i]->is_structured()) {
        for (Json& child : *nodes[i]) nodes.push_back(&child);
      }
    }
    Json& node = *nodes[pick(nodes.size())];
    if (node.is_string() && pick(2) == 0) {
      // A parsed export holds only well-formed UTF-8: keep it so.
      const std::string edited = mutate(node.get<std::string>() + "x");
      std::string text;
      for (size_t pos = 0; pos < edited.size();) {
        const Utf8Char ch = decode_utf8(edited, pos);
        append_utf8(text, ch.value);
        pos += ch.length;
      }
      node = text;
      return;
    }
    static const std::vector<std::string> kValues = {"null",
                                                     "true",
                                                     "false",
                                                     "-1",
                                                     "0",
                                                     "1.5",
                                                     "1e20",
                                                     "18446744073709551616",
                                                     "\"\"",
                                                     "\"main\"",
                                                     "\"a\\u2028b\"",
                                                     "[]",
                                                     "{}",
                                                     "[\"aria/x\"]",
                                                     "[[\"#a\",\"pierce/#b\"]]",
                                                     "[0]",
                                                     "{\"type\":\"navigation\"}",
                                                     "[{\"type\":\"navigation\",\"url\":\"https://x.example/\"}]",
                                                     "\"keyDown\"",
                                                     "\"keyUp\"",
                                                     "\"change\"",
                                                     "\"navigate\"",
                                                     "\"https://B\u00fccher.example/\""};
    node = Json::parse(kValues[pick(kValues.size())]);
  }

 private:
  size_t pick(size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(rng_); }
  std::mt19937 rng_;
};

std::optional<CompileFailure> compiles(std::string_view) { return std::nullopt; }

TEST(RecorderFixtures, MutatedExportsNeverBreakTheImport) {
  std::vector<std::string> sources;
  for (const Recording& r : fixture_recordings()) sources.push_back(r.value.dump(1));
  Mutator mutator(20261226);
  size_t parsed = 0, imported = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string& source = sources[round % sources.size()];
    Json recording;
    if (round % 4 == 0) {
      recording = Json::parse(mutator.mutate(source), nullptr, false);
      if (recording.is_discarded()) continue;
    } else {
      recording = Json::parse(source);
      for (int edits = 1 + round % 3; edits > 0; --edits) mutator.mutate_value(recording);
    }
    const std::string text = recording.dump();
    ++parsed;
    auto result = import_chrome_recording(options(), recording, compiles);
    if (!result.ok()) continue;
    ++imported;
    // What the import returns is a valid Journey file in canonical form...
    auto again = canonical_spec_text(result->path, result->content);
    ASSERT_TRUE(std::holds_alternative<std::string>(again)) << text;
    EXPECT_EQ(std::get<std::string>(again), result->content);
    // ... whose script keeps every recorded text inside a literal or a
    // comment: it tokenizes and lints clean.
    const std::string script = script_of(*result);
    EXPECT_EQ(script.find('\r'), std::string::npos);
    EXPECT_EQ(script.find("\xe2\x80\xa8"), std::string::npos);
    EXPECT_EQ(script.find("\xe2\x80\xa9"), std::string::npos);
    EXPECT_EQ(check_journey_script(script, compiles), std::vector<std::string>{}) << script;
  }
  // The run is worth something only if many mutants get through.
  EXPECT_GT(parsed, 3000u);
  EXPECT_GT(imported, 2000u);
}

TEST(RecorderFixtures, MutatedScriptsNeverBreakTheTokenizer) {
  std::vector<std::string> scripts;
  for (const Recording& r : fixture_recordings()) {
    auto result = import_chrome_recording(options(), r.value, compiles);
    if (result.ok()) scripts.push_back(script_of(*result));
  }
  ASSERT_FALSE(scripts.empty());
  Mutator mutator(7);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = mutator.mutate(scripts[round % scripts.size()]);
    auto tokens = tokenize_journey_script(text);
    if (auto* list = std::get_if<std::vector<ScriptToken>>(&tokens)) {
      // Lines only grow and never pass the number of line feeds.
      const uint32_t last_line = 1 + static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
      uint32_t previous = 1;
      for (const ScriptToken& token : *list) {
        ASSERT_GE(token.line, previous) << text;
        ASSERT_LE(token.line, last_line) << text;
        previous = token.line;
      }
    } else {
      const auto& error = std::get<TokenizeError>(tokens);
      ASSERT_GE(error.line, 1u);
    }
    (void)check_journey_script(text, compiles);
  }
}

}  // namespace
}  // namespace qm
