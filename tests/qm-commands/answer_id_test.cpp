// An id the service's answer gives an object is only used to address it
// when it is text and not empty; otherwise the command stops, naming what
// had no id, before it sends the request the id was for.
#include "qm-commands/answer_id.h"

#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "captured_context.h"
#include "qm-commands/cli.h"
#include "qm-commands/cmds/dispatch.h"
#include "support/fake_transport.h"

namespace qm {
namespace {

TEST(AnswerId, OnlyNonEmptyTextIsAnId) {
  const std::vector<std::pair<Json, std::optional<std::string>>> cases = {
      {Json{{"id", "s-1"}}, "s-1"},
      {Json{{"id", ""}}, std::nullopt},
      {Json{{"id", 7}}, std::nullopt},
      {Json{{"id", nullptr}}, std::nullopt},
      {Json{{"id", Json::array({"s-1"})}}, std::nullopt},
      {Json::object(), std::nullopt},
      {Json("s-1"), std::nullopt},
      {Json::array(), std::nullopt},
  };
  for (const auto& [object, id] : cases) {
    SCOPED_TRACE(object.dump());
    EXPECT_EQ(answer_text_id(object), id);
    auto required = answer_id(object, "the thing");
    if (id) {
      EXPECT_EQ(required.value(), *id);
    } else {
      EXPECT_EQ(required.error().display_alternate(), "the thing has no id");
    }
  }
  EXPECT_EQ(answer_text_id(Json{{"version", "1.30.0"}, {"id", 3}}, "version"), "1.30.0");
}

// Each case: a command line, the answers to the requests before the one the
// id is for, and the error. The strict transport fails the test on any
// request past the scripted ones.
struct Case {
  std::string name;
  std::vector<std::string> args;
  std::vector<Json> answers;
  std::string error;
};

Json sessions(Json session) { return Json{{"items", Json::array({std::move(session)})}}; }
Json host_with(Json agent) { return Json{{"name", "web1"}, {"agents", Json::array({std::move(agent)})}}; }
Json page(Json item) { return Json{{"items", Json::array({std::move(item)})}, {"next_cursor", nullptr}}; }

TEST(AnswerId, NoRequestGoesToACollectionForWantOfAnId) {
  const Json agent_without_id = {{"kind", "telegraf"}, {"id", 12}};
  const std::vector<Case> cases = {
      {"explore stop, a numeric session id",
       {"journey", "explore", "stop"},
       {sessions({{"id", 5}})},
       "the open exploration session has no id"},
      {"explore stop, no session id",
       {"journey", "explore", "stop"},
       {sessions(Json::object())},
       "the open exploration session has no id"},
      {"explore do, an empty session id",
       {"journey", "explore", "do", "app.back()"},
       {sessions({{"id", ""}})},
       "the open exploration session has no id"},
      {"explore snapshot, a null session id",
       {"journey", "explore", "snapshot"},
       {sessions({{"id", nullptr}})},
       "the open exploration session has no id"},
      {"agent show", {"agent", "show", "web1"}, {host_with(agent_without_id)}, "the agent of host web1 has no id"},
      {"pin create --agent",
       {"pin", "create", "--revision", "3", "--reason", "hold", "--agent", "web1"},
       {host_with(agent_without_id)},
       "the agent of host web1 has no id"},
      {"user disable",
       {"user", "disable", "joanna"},
       {page({{"username", "joanna"}})},
       "the member \"joanna\" has no id"},
      {"team member add, the team",
       {"team", "member", "add", "ops", "joanna"},
       {page({{"slug", "ops"}, {"id", 4}})},
       "the team \"ops\" has no id"},
      {"platform tenant delete, the operation",
       {"platform", "tenant", "delete", "acme"},
       {page({{"slug", "acme"}, {"id", "t-1"}}), Json{{"state", "running"}, {"id", ""}}},
       R"(no operation id in {"id":"","state":"running"})"},
      {"changeset list --mine",
       {"changeset", "list", "--mine"},
       {Json{{"id", ""}}},
       "cannot list your change sets: the service did not say who you are"},
      {"catalog search, a bundle without a version",
       {"catalog", "search", "cpu"},
       {Json{{"items", Json::array({{{"agent_kind", "telegraf"}, {"version", ""}}})}}},
       "the telegraf catalog bundle has no version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParseOutcome parsed = parse_command_line(c.args, "1.0.0-rc.2 (0123456789ab)",
                                             [](const char*) { return std::optional<std::string>(); });
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
    auto transport = std::make_shared<FakeTransport>();
    for (const Json& answer : c.answers) {
      // An operation answers 202; everything else 200.
      transport->reply(answer.contains("state") ? 202 : 200, answer.dump());
    }
    Streams streams;
    streams.ctx.transport = transport;
    auto result = dispatch_command(std::get<Cli>(parsed), streams.ctx);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display_alternate(), c.error);
    EXPECT_EQ(streams.out->text(), "");
  }
}

}  // namespace
}  // namespace qm
