#include "qm-commands/cells.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(AgentRowCells, ColumnsFlagsAndRevisions) {
  struct Case {
    const char* agent;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {R"({"host_name":"web-1","kind":"telegraf","version":"1.29.0","health":"ok","sync":"drift",
           "sync_reason":"pin mismatch","desired":{"revision":12},"applied":{"revision":11},
           "pending_approval":true,"quarantined":true})",
       {"web-1", "telegraf", "1.29.0", "ok", "drift (pin mismatch)", "r12", "r11", "pending-approval,quarantined"}},
      {R"({"host_name":"db","quarantined":true,"pending_approval":"yes","desired":5,"applied":{"revision":-3}})",
       {"db", "-", "-", "-", "-", "-", "r-3", "quarantined"}},
      {R"({"sync":"in-sync","sync_reason":7,"desired":{"revision":1.5},"applied":{},"pending_approval":false})",
       {"-", "-", "-", "-", "in-sync", "-", "-", "-"}},
      {R"({"desired":{"revision":9223372036854775808}})", {"-", "-", "-", "-", "-", "-", "-", "-"}},
      {R"([1,2])", {"-", "-", "-", "-", "-", "-", "-", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    EXPECT_EQ(agent_row_cells(Json::parse(c.agent)), c.cells);
  }
}

TEST(SelectorCellText, SelectorsEverythingAndNonSelectors) {
  struct Case {
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {R"({"matchLabels":{"env":"prod"}})", R"({"matchLabels":{"env":"prod"}})"},
      {R"({"matchExpressions":[{"key":"tier","operator":"Exists"}]})",
       R"({"matchExpressions":[{"key":"tier","operator":"Exists"}]})"},
      {R"({})", "(all hosts)"},
      {R"({"matchLabels":{},"matchExpressions":[]})", "(all hosts)"},
      {R"("env=prod")", "env=prod"},
      {R"(null)", "-"},
      {R"({"other":1})", "other=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(selector_cell_text(Json::parse(c.value)), c.text);
  }
}

TEST(GroupKeyCells, NamedLabelsInGivenOrder) {
  Json item = Json::parse(R"({"key":{"stage":"prod","owner":"team-a","empty":""},"count":3})");
  EXPECT_EQ(group_key_cells({"owner", "stage", "missing", "empty"}, item),
            (std::vector<std::string>{"team-a", "prod", "-", "-"}));
  EXPECT_EQ(group_key_cells({"owner"}, Json::parse(R"({"count":1})")), (std::vector<std::string>{"-"}));
}

}  // namespace
}  // namespace qm
