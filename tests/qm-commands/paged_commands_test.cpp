// Every command that reads a paged list prints, over many pages, exactly
// what it printed when it gathered the whole list first: the same table,
// the same JSON bytes, the same report and exit code when a later page
// fails. The expected outputs (tests/data/paged-lists/golden.json) were
// recorded from the commands as they were before they printed page by page;
// QM_RECORD_PAGED_GOLDEN=1 writes the file again from the present code.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "captured_context.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/dispatch.h"
#include "qm-commands/report.h"
#include "qm-core/file.h"
#include "support/fake_clock.h"
#include "support/fake_transport.h"

namespace qm {
namespace {

const std::string kGoldenPath = std::string(QM_TEST_DATA) + "/paged-lists/golden.json";

// One item carrying the members every family's columns read, with text
// that needs escapes in a table and in JSON, and the members some families
// must never show (`value` of secrets, `credential` of audit sinks), at the
// top and deeper down.
Json item(int i) {
  const std::string n = std::to_string(i);
  Json it = {
      {"id", "id-" + n},
      {"name", "name-" + n},
      {"slug", i == 8 ? "slug-2" : "slug-" + n},
      {"username", "user" + n},
      {"email", "user" + n + "@example.com"},
      {"display_name", i % 4 == 0 ? "Zoë \"Q\" " + n : "User " + n},
      {"owner", i % 3 == 0 ? "team-a" : "team-b"},
      {"state", i % 2 == 0 ? "open" : "merged"},
      {"number", 100 + i},
      {"approved", i % 2 == 0},
      {"validated", i % 3 != 0},
      {"author", "author-" + n},
      {"base_revision", 40 + i},
      {"title", i == 5 ? "a title\twith \x1b[31mescapes\x1b[0m" : "title " + n},
      {"current_version", i},
      {"references", i % 5},
      {"updated_at", "2026-12-2" + std::to_string(i % 9) + "T10:20:30.123456+02:00"},
      {"agent", "agt-" + n},
      {"host", "host-" + n},
      {"host_name", "host-" + n + ".example"},
      {"kind", i % 3 == 0 ? "vector" : "telegraf"},
      {"version", "1." + std::to_string(i % 7) + ".0"},
      {"delivered_at", "2026-12-27T01:02:03Z"},
      {"interval", "5m"},
      {"runners", {{"total", 3}, {"passed", i % 3}, {"failed", 1}, {"error", 0}, {"stale", i % 2}}},
      {"last_run_at", "2026-12-26T23:59:59.5Z"},
      {"runner", "runner-" + std::to_string(i % 2)},
      {"result", i % 3 == 0 ? "passed" : (i % 3 == 1 ? "failed" : "error")},
      {"started_at", "2026-12-26T08:00:00Z"},
      {"duration_ms", 1234.5 + i},
      {"message", i % 4 == 1 ? "line one\nline two" : ""},
      {"role", "viewer"},
      {"user_id", "u-" + n},
      {"team_id", nullptr},
      {"scope", {{"owner", "team-a"}}},
      {"description", "an account"},
      {"crl_url", "https://crl.example/" + n},
      {"host_mapping", "cn"},
      {"cidr", "10.0." + n + ".0/24"},
      {"labels", {{"env", "prod"}, {"rack", "r" + n}}},
      {"seq", 9000 + i},
      {"created_at", "2026-12-01T00:00:00Z"},
      {"actor", "actor-" + n},
      {"action", "secret.set"},
      {"object", "secret/s" + n},
      {"tenant", "tenant-" + n},
      {"start_after_seq", i},
      {"config", {{"url", "https://sink.example"}, {"credential", "sink-secret-" + n}}},
      {"credential", "top-credential-" + n},
      {"value", "secret-value-" + n},
      {"versions", {{{"version", 1}, {"value", "old-" + n}}, {{"version", 2}, {"disabled", false}}}},
      {"numbers", {1.0, -0.0, 1e300, 0.1, -7, 18446744073709551615u}},
      {"empty", {{"a", Json::array()}, {"o", Json::object()}}},
  };
  return it;
}

// `count` pages of `per_page` items, cursors c1, c2, ...; members on both
// sides of "items" that differ between the first, middle and last pages.
std::vector<Json> pages_of(int count, int per_page) {
  std::vector<Json> pages;
  for (int p = 0; p < count; ++p) {
    Json page = p + 1 == count ? Json{{"as_of", "t3"},
                                      {"count", per_page},
                                      {"credential", "page-credential"},
                                      {"total", count * per_page},
                                      {"value", "page-value"},
                                      {"zone", {{"value", 1}, {"credential", 2}}}}
                               : Json{{"aaa", p}, {"total", count * per_page}};
    Json items = Json::array();
    for (int k = 0; k < per_page; ++k) items.push_back(item(p * per_page + k));
    page["items"] = std::move(items);
    page["next_cursor"] = p + 1 < count ? Json("c" + std::to_string(p + 1)) : Json();
    pages.push_back(std::move(page));
  }
  return pages;
}

struct Family {
  std::string name;
  std::vector<std::string> args;
  // Answers the command gets after the list (a lookup's object).
  std::vector<Json> after;
};

std::vector<Family> families() {
  return {
      {"secret list", {"secret", "list", "--owner", "team-a"}, {}},
      {"secret list --unset", {"secret", "list", "--unset"}, {}},
      {"secret deliveries", {"secret", "deliveries", "db password"}, {}},
      {"changeset list", {"changeset", "list", "--state", "open"}, {}},
      {"journey list", {"journey", "list"}, {}},
      {"journey runs", {"journey", "runs", "checkout"}, {}},
      {"journey runs --all", {"journey", "runs", "checkout", "--all"}, {}},
      {"user list", {"user", "list"}, {}},
      {"team list", {"team", "list"}, {}},
      {"role-binding list", {"role-binding", "list"}, {}},
      {"service-account list", {"service-account", "list"}, {}},
      {"trust-anchor list", {"trust-anchor", "list"}, {}},
      {"zone list", {"zone", "list"}, {}},
      {"audit events", {"audit", "events", "--actor", "actor-1"}, {}},
      {"audit sink list", {"audit", "sink", "list"}, {}},
      {"platform tenant list", {"platform", "tenant", "list"}, {}},
      {"platform audit", {"platform", "audit", "--tenant", "t"}, {}},
      {"agents", {"agents"}, {}},
      {"hosts", {"hosts"}, {}},
      {"placements", {"placements"}, {}},
      {"rollout list", {"rollout", "list"}, {}},
      {"pin list", {"pin", "list"}, {}},
      {"token list", {"token", "list"}, {}},
      {"enrollment-token list", {"enrollment-token", "list"}, {}},
      // Lookups by name read the whole collection: the one found on a
      // later page, a name two pages share, a text that only partly
      // matches, and none.
      {"team show by slug", {"team", "show", "slug-7"}, {Json{{"id", "id-7"}, {"slug", "slug-7"}}}},
      {"team delete by name on two pages", {"team", "delete", "slug-2"}, {}},
      {"user disable by email", {"user", "disable", "user7@example.com"}, {Json::object()}},
      {"user disable partly", {"user", "disable", "ser1"}, {}},
      {"user disable partly, many", {"user", "disable", "SER"}, {}},
      {"platform tenant show partly", {"platform", "tenant", "show", "ame-1"}, {}},
      {"team show none", {"team", "show", "nobody"}, {}},
  };
}

// One answer of the fake service.
struct Answer {
  uint16_t status = 200;
  std::string body;
};

struct Outcome {
  std::string out;
  std::string err;
  int exit_code = 0;
  std::vector<std::string> paths;

  Json to_json() const { return {{"out", out}, {"err", err}, {"exit", exit_code}, {"paths", paths}}; }
};

// Kept out of line: inlined into run, g++ 12 warns of an uninitialized
// member inside the transport's queue of answers.
[[gnu::noinline]] void script(FakeTransport& transport, std::vector<Answer> answers) {
  for (Answer& answer : answers) transport.reply(answer.status, std::move(answer.body));
}

// Runs the command line against a service that answers `answers` in turn,
// and reports a failure the way the program does.
Outcome run(const Family& family, bool json, std::vector<Answer> answers) {
  std::vector<std::string> args = family.args;
  if (json) args.insert(args.begin(), {"-o", "json"});
  ParseOutcome parsed =
      parse_command_line(args, "1.0.0 (test)", [](const char*) { return std::optional<std::string>(); });
  EXPECT_TRUE(std::holds_alternative<Cli>(parsed)) << family.name;
  if (!std::holds_alternative<Cli>(parsed)) return {};
  const Cli& cli = std::get<Cli>(parsed);
  auto transport = std::make_shared<FakeTransport>();
  script(*transport, std::move(answers));
  FakeClock clock;
  Streams s;
  s.ctx.transport = transport;
  s.ctx.clock = &clock;
  s.ctx.json = cli.global.output == OutputFormat::Json;
  Result<uint8_t> result = dispatch_command(cli, s.ctx);
  Outcome outcome;
  if (result.ok()) {
    outcome.exit_code = *result;
  } else {
    report_command_error(s.ctx, result.error());
    outcome.exit_code = exit_code_for_error(result.error());
  }
  outcome.out = s.out->text();
  outcome.err = s.err->text();
  outcome.paths = transport->paths();
  return outcome;
}

std::vector<Answer> ok_answers(const std::vector<Json>& pages, const std::vector<Json>& after) {
  std::vector<Answer> answers;
  for (const Json& page : pages) answers.push_back({200, page.dump()});
  for (const Json& answer : after) answers.push_back({200, answer.dump()});
  return answers;
}

// The first two pages, then a refusal whose body (printed in JSON mode)
// carries what must never be shown.
std::vector<Answer> failing_answers(const std::vector<Json>& pages) {
  std::vector<Answer> answers = ok_answers({pages[0], pages[1]}, {});
  const Json body = {{"code", "unprocessable"},
                     {"title", "the cursor expired"},
                     {"detail", "list again"},
                     {"value", "error-value"},
                     {"credential", "error-credential"}};
  answers.push_back({422, body.dump()});
  return answers;
}

// Every page's items in one page, with the last page's members.
std::vector<Json> as_one_page(const std::vector<Json>& pages) {
  Json whole = pages.back();
  whole["items"] = Json::array();
  for (const Json& page : pages)
    for (const Json& element : page["items"]) whole["items"].push_back(element);
  return {whole};
}

// Each family in both modes: many pages, and a failure on the third page.
Json outcomes() {
  const std::vector<Json> pages = pages_of(3, 3);
  Json all = Json::object();
  for (const Family& family : families()) {
    for (bool json : {false, true}) {
      const std::string key = family.name + (json ? " -o json" : "");
      all[key + " / pages"] = run(family, json, ok_answers(pages, family.after)).to_json();
      all[key + " / page 3 fails"] = run(family, json, failing_answers(pages)).to_json();
    }
  }
  return all;
}

// "" for equal texts, else the first line where they part, from each.
std::string first_difference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const size_t line = got.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line == std::string::npos ? 0 : line + 1;
  auto rest = [&](const std::string& text) { return text.substr(from, text.find('\n', at) - from); };
  return "from byte " + std::to_string(from) + ": got \"" + rest(got) + "\", expected \"" + rest(expected) + "\"";
}

TEST(PagedCommands, PrintWhatTheWholeListPrinted) {
  const Json now = outcomes();
  if (const char* record = std::getenv("QM_RECORD_PAGED_GOLDEN"); record && std::string(record) == "1") {
    std::ofstream(kGoldenPath, std::ios::binary) << now.dump(1) << "\n";
    GTEST_SKIP() << "recorded " << kGoldenPath;
  }
  Result<std::string> golden_text = read_file(kGoldenPath);
  ASSERT_TRUE(golden_text.ok()) << golden_text.error().display();
  const Json golden = Json::parse(*golden_text);
  ASSERT_EQ(golden.size(), now.size());
  for (const auto& [key, expected] : golden.items()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(now.contains(key));
    const Json& got = now[key];
    EXPECT_EQ(first_difference(got["out"], expected["out"]), "");
    EXPECT_EQ(first_difference(got["err"], expected["err"]), "");
    EXPECT_EQ(got["exit"], expected["exit"]);
    EXPECT_EQ(got["paths"], expected["paths"]);
  }
}

TEST(PagedCommands, ManyPagesPrintAsOnePage) {
  const std::vector<Json> pages = pages_of(3, 3);
  for (const Family& family : families()) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(family.name + (json ? " -o json" : ""));
      const Outcome paged = run(family, json, ok_answers(pages, family.after));
      const Outcome whole = run(family, json, ok_answers(as_one_page(pages), family.after));
      EXPECT_EQ(first_difference(paged.out, whole.out), "");
      EXPECT_EQ(first_difference(paged.err, whole.err), "");
      EXPECT_EQ(paged.exit_code, whole.exit_code);
    }
  }
}

// The same items in pages of `per_page`, the last with the last page's members.
std::vector<Json> regrouped(const std::vector<Json>& pages, size_t per_page) {
  const Json whole = as_one_page(pages).front();
  const Json& items = whole["items"];
  std::vector<Json> out;
  for (size_t from = 0; from < items.size(); from += per_page) {
    const bool last = from + per_page >= items.size();
    Json page = last ? whole : Json::object();
    page["items"] =
        Json(Json::array_t(items.begin() + long(from), items.begin() + long(std::min(items.size(), from + per_page))));
    page["next_cursor"] = last ? Json() : Json("c" + std::to_string(out.size() + 1));
    out.push_back(std::move(page));
  }
  return out;
}

// Long pages are made into rows and text in parts at once: the output is
// that of the same items in short pages, made one by one.
TEST(PagedCommands, LongPagesPrintAsShortPages) {
  const std::vector<Json> long_pages = pages_of(2, 150);
  const std::vector<Json> short_pages = regrouped(long_pages, 10);
  for (const Family& family : families()) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(family.name + (json ? " -o json" : ""));
      const Outcome got = run(family, json, ok_answers(long_pages, family.after));
      const Outcome expected = run(family, json, ok_answers(short_pages, family.after));
      EXPECT_EQ(first_difference(got.out, expected.out), "");
      EXPECT_EQ(first_difference(got.err, expected.err), "");
      EXPECT_EQ(got.exit_code, expected.exit_code);
    }
  }
}

// The text of an answer as a service may write it: members out of order, a
// member given twice, escapes where none are needed, numbers in any form,
// white space and a byte order mark.
std::string service_text(const Json& page, bool bom) {
  std::string text = bom ? "\xEF\xBB\xBF {\n" : " {\n";
  const Json* items = json_member(page, "items");
  text += "\"next_cursor\" : \"stale\",\n";
  for (const auto& [key, value] : page.items()) {
    if (key == "items") continue;
    text += "\"" + key + "\" : " + value.dump() + " ,\n";
  }
  text += "\"items\" : [";
  for (size_t i = 0; items && i < items->size(); ++i) {
    const Json& element = (*items)[i];
    text += i ? " ,\n  " : "\n  ";
    if (!element.is_object()) {
      text += element.dump();
      continue;
    }
    // Members from the last to the first, the first given twice.
    text += "{ \"id\": \"overwritten\\u0021\", \"numbers\": [1.0E0, -0.0e+0, 10e299, 1e-400, -7, 18446744073709551615]";
    std::vector<std::pair<std::string, const Json*>> members;
    for (const auto& [key, value] : element.items()) members.emplace_back(key, &value);
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      std::string key_text = Json(it->first).dump();
      if (key_text.size() > 3) key_text.replace(1, 1, "\\u" + fmt::format("{:04x}", unsigned(it->first[0])));
      text += ", " + key_text + " :\t" + it->second->dump();
    }
    text += "}";
  }
  text += "\n] , \"next_cursor\" : " + page["next_cursor"].dump() + " }\r\n";
  return text;
}

// Each family reads pages written as a service may write them as it reads
// their values: the same output as for the pages' canonical text, and a
// page that is no JSON (here: cut short) ends the list as a page holding
// no object does.
TEST(PagedCommands, ServiceTextReadsAsItsValue) {
  const std::vector<Json> pages = pages_of(3, 3);
  for (const Family& family : families()) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(family.name + (json ? " -o json" : ""));
      std::vector<Answer> written;
      std::vector<Answer> canonical;
      for (size_t p = 0; p < pages.size(); ++p) {
        const std::string text = service_text(pages[p], p == 1);
        written.push_back({200, text});
        canonical.push_back({200, Json::parse(text).dump()});
      }
      for (const Json& answer : family.after) {
        written.push_back({200, answer.dump()});
        canonical.push_back({200, answer.dump()});
      }
      const Outcome got = run(family, json, written);
      const Outcome expected = run(family, json, canonical);
      EXPECT_EQ(first_difference(got.out, expected.out), "");
      EXPECT_EQ(first_difference(got.err, expected.err), "");
      EXPECT_EQ(got.exit_code, expected.exit_code);

      // A lookup by name goes on to act on what it found; the lists suffice.
      const auto acts = [](const std::string& arg) { return arg == "show" || arg == "delete" || arg == "disable"; };
      if (std::any_of(family.args.begin(), family.args.end(), acts)) continue;
      written.resize(2);
      canonical.resize(2);
      written[1].body.resize(written[1].body.size() / 2);
      canonical[1].body = "[]";
      const Outcome cut = run(family, json, written);
      const Outcome no_object = run(family, json, canonical);
      EXPECT_EQ(first_difference(cut.out, no_object.out), "");
      EXPECT_EQ(first_difference(cut.err, no_object.err), "");
      EXPECT_EQ(cut.exit_code, no_object.exit_code);
      EXPECT_EQ(cut.paths, no_object.paths);
    }
  }
}

// Secrets and audit sinks never show their values or credentials, in
// tables, JSON or error reports.
TEST(PagedCommands, HiddenMembersStayHidden) {
  const Json now = outcomes();
  for (const auto& [key, outcome] : now.items()) {
    const bool secrets = key.starts_with("secret ");
    const bool sinks = key.starts_with("audit sink ");
    if (!secrets && !sinks) continue;
    SCOPED_TRACE(key);
    const std::string printed = outcome["out"].get<std::string>() + outcome["err"].get<std::string>();
    const std::vector<std::string> hidden =
        secrets ? std::vector<std::string>{"secret-value-", "old-", "page-value", "error-value", "\"value\""}
                : std::vector<std::string>{"sink-secret-", "top-credential-", "page-credential"};
    for (const std::string& word : hidden) EXPECT_EQ(printed.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace qm
