#include "qm-core/types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm-core/json.h"

namespace qm {
namespace {

TEST(AgentKind, ParsesAndWritesTheExactNames) {
  const std::vector<std::pair<std::string, AgentKind>> kinds = {
      {"telegraf", AgentKind::Telegraf},
      {"elastic-agent", AgentKind::ElasticAgent},
      {"quillmarsh-agent", AgentKind::QuillmarshAgent},
      {"vector", AgentKind::Vector},
  };
  for (const auto& [text, kind] : kinds) {
    auto parsed = parse_agent_kind(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, kind);
    EXPECT_EQ(fmt_agent_kind(kind), text);
  }
  EXPECT_EQ(static_cast<int>(*parse_agent_kind("quillmarsh-agent")), 2);
}

TEST(AgentKind, RefusesOtherSpellings) {
  EXPECT_EQ(parse_agent_kind("Telegraf").error().display(), R"(unknown AgentKind "Telegraf")");
  for (std::string text : {" vector", "Vector", "3", "", "telegraf\n"})
    EXPECT_FALSE(parse_agent_kind(text).ok()) << text;
  EXPECT_EQ(parse_agent_kind("tele\tgraf").error().display(), R"(unknown AgentKind "tele\tgraf")");
}

TEST(SpecKind, ParsesAndWritesTheExactNames) {
  const std::vector<std::string> names = {"Layer",         "Bundle",         "Route",    "Secret",   "Journey",
                                          "RolloutPolicy", "ApprovalPolicy", "Settings", "Placement"};
  for (size_t i = 0; i < names.size(); ++i) {
    auto parsed = parse_spec_kind(names[i]);
    ASSERT_TRUE(parsed.ok()) << names[i];
    EXPECT_EQ(static_cast<size_t>(*parsed), i);
    EXPECT_EQ(fmt_spec_kind(*parsed), names[i]);
  }
  EXPECT_EQ(parse_spec_kind("rolloutpolicy").error().display(), R"(unknown SpecKind "rolloutpolicy")");
  EXPECT_EQ(parse_spec_kind("Rollout").error().display(), R"(unknown SpecKind "Rollout")");
  EXPECT_FALSE(parse_spec_kind("layer").ok());
}

TEST(ObjectName, SecretNamesAllowLettersDigitsAndUnderscores) {
  EXPECT_TRUE(is_valid_object_name(SpecKind::Secret, "Build_Number_7"));
  EXPECT_TRUE(is_valid_object_name(SpecKind::Secret, std::string(1000, 'A')));
  EXPECT_FALSE(is_valid_object_name(SpecKind::Secret, ""));
  EXPECT_FALSE(is_valid_object_name(SpecKind::Secret, "db-password"));
  EXPECT_FALSE(is_valid_object_name(SpecKind::Secret, "a.b"));
}

TEST(ObjectName, OtherKindsUseTheDnsLikeRule) {
  const std::vector<SpecKind> kinds = {SpecKind::Layer,    SpecKind::Bundle,        SpecKind::Route,
                                       SpecKind::Journey,  SpecKind::RolloutPolicy, SpecKind::ApprovalPolicy,
                                       SpecKind::Settings, SpecKind::Placement};
  for (SpecKind kind : kinds) {
    EXPECT_TRUE(is_valid_object_name(kind, "web-01.prod"));
    EXPECT_TRUE(is_valid_object_name(kind, "a"));
    EXPECT_TRUE(is_valid_object_name(kind, std::string(253, 'a')));
    EXPECT_FALSE(is_valid_object_name(kind, std::string(254, 'a')));
    for (std::string name : {"", "-web", "web-", "Web", "web_01", ".web", "web.", "w\xc3\xa9"})
      EXPECT_FALSE(is_valid_object_name(kind, name)) << name;
  }
}

TEST(Owner, IsATeamSlug) {
  EXPECT_TRUE(is_valid_owner("platform"));
  EXPECT_TRUE(is_valid_owner("platform-"));
  EXPECT_TRUE(is_valid_owner("9"));
  EXPECT_TRUE(is_valid_owner(std::string(63, 'p')));
  EXPECT_FALSE(is_valid_owner(std::string(64, 'p')));
  for (std::string owner : {"", "-platform", "Platform", "plat.form", "plat_form"})
    EXPECT_FALSE(is_valid_owner(owner)) << owner;
}

TEST(LabelValue, CountsCharactersAndRefusesControls) {
  std::string e_acute = "\xc3\xa9";
  std::string long_value;
  for (int i = 0; i < 256; ++i) long_value += e_acute;
  EXPECT_TRUE(is_valid_label_value(long_value));  // 512 bytes, 256 characters
  EXPECT_FALSE(is_valid_label_value(long_value + "x"));
  EXPECT_TRUE(is_valid_label_value(std::string(256, 'x')));
  EXPECT_FALSE(is_valid_label_value(std::string(257, 'x')));
  EXPECT_TRUE(is_valid_label_value(""));
  EXPECT_TRUE(is_valid_label_value("prod west \xe2\x86\x92 east"));
  for (std::string value : {std::string("a\tb"), std::string("\xc2\x85"), std::string("\x7f"), std::string("\xc2\x9f"),
                            std::string("a\0", 2), std::string("line\n")})
    EXPECT_FALSE(is_valid_label_value(value)) << value;
  EXPECT_TRUE(is_valid_label_value("\xc2\xa0"));  // no-break space is no control
}

TEST(NormalizeJson, CopiesWithSortedKeysAndNumberKinds) {
  Json value = Json::parse(R"({"b": [{"a": 1, "B": -2, "c": 2.5}, null, true, "x"],
                                "A": {"z": {}, "y": []}})");
  Json normal = normalize_json(value);
  EXPECT_EQ(normal, value);
  EXPECT_EQ(normal.dump(), R"({"A":{"y":[],"z":{}},"b":[{"B":-2,"a":1,"c":2.5},null,true,"x"]})");
  EXPECT_TRUE(normal["b"][0]["a"].is_number_unsigned());
  EXPECT_TRUE(normal["b"][0]["B"].is_number_integer());
  EXPECT_FALSE(normal["b"][0]["B"].is_number_unsigned());
  EXPECT_TRUE(normal["b"][0]["c"].is_number_float());
  EXPECT_EQ(normalize_json(Json(3.0)).type(), Json::value_t::number_float);
  EXPECT_EQ(normalize_json(Json::array()), Json::array());
}

TEST(NormalizeJson, HandlesDeepNesting) {
  Json value = 1;
  for (int i = 0; i < 20000; ++i) value = Json::array({std::move(value), i % 2 ? Json(i) : Json::object()});
  Json normal = normalize_json(value);
  EXPECT_EQ(normal[1], value[1]);
  EXPECT_EQ(normal[0][0][0][1], value[0][0][0][1]);
}

}  // namespace
}  // namespace qm
