// Paged lists printed page by page come out byte for byte as the whole
// list read first and printed at once: the answer of every page merged
// (the last page's members, the items of all pages, a null next_cursor)
// written by print_json, or its table.
#include "qm-commands/list_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_context.h"
#include "qm-commands/cells.h"
#include "qm-commands/cmds/fleet_views.h"
#include "qm-commands/output.h"
#include "support/fake_clock.h"
#include "support/fake_transport.h"

namespace qm {
namespace {

// The answer of all pages as one, built from the pages themselves.
Json merged(const std::vector<Json>& pages) {
  Json items = Json::array();
  for (const Json& page : pages) {
    if (!page.is_object() || !page.contains("items") || !page["items"].is_array()) continue;
    for (const Json& item : page["items"]) items.push_back(item);
  }
  Json result = pages.back().is_object() ? pages.back() : Json::object();
  result["items"] = std::move(items);
  result["next_cursor"] = nullptr;
  return result;
}

Json agent(int i) {
  Json a = {{"host_name", "host-" + std::to_string(i)},
            {"kind", i % 3 == 0 ? "vector" : "telegraf"},
            {"version", "1." + std::to_string(i % 7) + ".0"},
            {"health", i % 5 == 0 ? "degraded" : "healthy"},
            {"sync", "in_sync"},
            {"desired", {{"revision", i}, {"hash", "0123456789abcdef"}}},
            {"labels", {{"env", "prod"}, {"rack", std::to_string(i % 4)}}},
            {"last_seen_at", "2024-05-01T10:20:30.123456+02:00"}};
  if (i % 4 == 0) a["quarantined"] = true;
  if (i % 6 == 0) a["notes"] = "line one\nline \"two\" \xc3\xa9\t\\";
  if (i % 9 == 0) a["empty"] = {{"a", Json::array()}, {"o", Json::object()}, {"n", nullptr}};
  if (i % 11 == 0) a["numbers"] = {1.0, -0.0, 1e300, 0.1, -7, 18446744073709551615u};
  return a;
}

// Pages of `per_page` agents, cursors c1, c2, ...; the last page's own
// members are `last`.
std::vector<Json> agent_pages(int pages, int per_page, const Json& first, const Json& last) {
  std::vector<Json> out;
  for (int p = 0; p < pages; ++p) {
    Json page = p == 0 ? first : p == pages - 1 ? last : Json{{"total", pages * per_page}};
    Json items = Json::array();
    for (int k = 0; k < per_page; ++k) items.push_back(agent(p * per_page + k));
    page["items"] = std::move(items);
    if (p + 1 < pages) page["next_cursor"] = "c" + std::to_string(p + 1);
    out.push_back(std::move(page));
  }
  return out;
}

struct PagedCase {
  std::string name;
  std::vector<Json> pages;
};

std::vector<PagedCase> paged_cases() {
  std::vector<PagedCase> cases;
  cases.push_back({"many pages, members on both sides of items",
                   agent_pages(40, 25, Json{{"total", 1000}},
                               Json{{"as_of", "t3"}, {"count", 25}, {"total", 1000}, {"zone", {{"a", {1, 2}}}}})});
  cases.push_back({"first and last pages differ", agent_pages(3, 2, Json{{"aaa", 1}, {"zzz", "first"}},
                                                              Json{{"aaa", {{"nested", {1, Json::object()}}}}})});
  cases.push_back({"one page", agent_pages(1, 3, Json::object(), Json::object())});
  cases.push_back({"no items", {Json{{"items", Json::array()}, {"next_cursor", nullptr}, {"count", 0}}}});
  cases.push_back({"the last page is an array", {Json{{"items", {agent(1)}}, {"next_cursor", "x"}}, Json::array({1})}});
  cases.push_back({"a page whose items are no array",
                   {Json{{"items", {agent(1)}}, {"next_cursor", "a"}}, Json{{"items", "nope"}, {"next_cursor", "b"}},
                    Json{{"items", {agent(2), "text", 3, nullptr, Json::array({Json::array()})}}, {"hint", "end"}}}});
  cases.push_back({"next_cursor missing on the last page", {Json{{"items", {agent(1), agent(2)}}, {"a", 1}}}});
  return cases;
}

struct Printed {
  Status status;
  std::string out;
  std::vector<std::string> paths;
};

// A context whose service answers with the pages, in order.
struct Service {
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  FakeClock clock;
  Streams s;

  Service(const std::vector<Json>& pages, bool json) {
    for (const Json& page : pages) transport->reply_json(page);
    s.ctx.transport = transport;
    s.ctx.clock = &clock;
    s.ctx.json = json;
  }
};

Printed run(const std::vector<Json>& pages, bool json, bool agents_view) {
  Service service(pages, json);
  Streams& s = service.s;
  static constexpr ColumnSpec kColumns[] = {
      {"NAME", "host_name"}, {"LABELS", "labels"}, {"REV", "/desired/revision"}, {"SEEN", "last_seen_at"}};
  Status status = agents_view
                      ? print_paged_table(s.ctx, "/api/v1/agents?kind=vector", agent_table_headers(), agent_row_cells)
                      : print_paged_list(s.ctx, "/api/v1/hosts", kColumns);
  return {std::move(status), s.out->text(), service.transport->paths()};
}

TEST(PagedList, JsonIsTheWholeListAsPrintJsonWritesIt) {
  for (const PagedCase& c : paged_cases()) {
    for (bool agents_view : {true, false}) {
      Printed r = run(c.pages, true, agents_view);
      ASSERT_TRUE(r.status.ok()) << c.name << ": " << r.status.error().display_alternate();
      EXPECT_EQ(r.out, pretty_json(merged(c.pages)) + "\n") << c.name;
      EXPECT_EQ(r.paths.size(), c.pages.size()) << c.name;
    }
  }
}

TEST(PagedList, TablesAreTheWholeListsTable) {
  static constexpr ColumnSpec kColumns[] = {
      {"NAME", "host_name"}, {"LABELS", "labels"}, {"REV", "/desired/revision"}, {"SEEN", "last_seen_at"}};
  for (const PagedCase& c : paged_cases()) {
    const Json all = merged(c.pages);
    Printed agents = run(c.pages, false, true);
    ASSERT_TRUE(agents.status.ok()) << c.name;
    EXPECT_EQ(agents.out, render_agent_rows(all["items"])) << c.name;
    Printed hosts = run(c.pages, false, false);
    ASSERT_TRUE(hosts.status.ok()) << c.name;
    EXPECT_EQ(hosts.out, table_from_items(all["items"], kColumns)) << c.name;
  }
}

TEST(PagedList, PagesAreFollowedWithTheirQuery) {
  Printed r = run(agent_pages(3, 1, Json::object(), Json::object()), false, true);
  EXPECT_EQ(r.paths, (std::vector<std::string>{"/api/v1/agents?kind=vector&limit=1000",
                                               "/api/v1/agents?kind=vector&limit=1000&cursor=c1",
                                               "/api/v1/agents?kind=vector&limit=1000&cursor=c2"}));
}

TEST(PagedList, AFailedPagePrintsNothing) {
  for (bool json : {true, false}) {
    Service service({Json{{"items", {agent(1)}}, {"next_cursor", "c1"}}}, json);
    for (int i = 0; i < 3; ++i) service.transport->fail("connection reset");  // with its retries
    Streams& s = service.s;
    Status status = print_paged_table(s.ctx, "/api/v1/agents", agent_table_headers(), agent_row_cells);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(s.out->text(), "");
  }
}

}  // namespace
}  // namespace qm
