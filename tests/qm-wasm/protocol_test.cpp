#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm-wasm/parser_protocol.h"
#include "qm-wasm/vrl_protocol.h"

namespace qm::wasm {
namespace {

std::string fault(const Result<RawResponse>& r) { return r.ok() ? "(accepted)" : r.error().display(); }
std::string vrl_fault(const Result<VrlResponse>& r) { return r.ok() ? "(accepted)" : r.error().display(); }

TEST(ParserProtocol, TheRequestHasItsKeysInOrderAndCompact) {
  ParserRequest request;
  request.parser = "json_v2";
  request.config_toml = "a = \"\xc3\xa9\"\n";
  request.default_time = "2024-05-01T14:00:00+02:00";
  request.samples = {{"a.json", base64_encode("{\"v\":1}")}, {"", base64_encode("")}};
  EXPECT_EQ(encode_parser_request(request),
            "{\"abi\":1,\"parser\":\"json_v2\",\"config_toml\":\"a = \\\"\xc3\xa9\\\"\\n\","
            "\"default_time\":\"2024-05-01T14:00:00+02:00\",\"samples\":[{\"name\":\"a.json\",\"data_b64\":"
            "\"eyJ2IjoxfQ==\"},{\"name\":\"\",\"data_b64\":\"\"}]}");
  request.metric_name = "m";
  EXPECT_NE(encode_parser_request(request).find("\\n\",\"metric_name\":\"m\",\"default_time\""), std::string::npos);
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode(std::string(100, 'x')).find('\n'), std::string::npos);
}

TEST(ParserProtocol, TheReplyIsReadStrictly) {
  struct Case {
    std::string reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"abi":1,"results":[]})", "(accepted)"},
      {"{\"abi\":1,\"results\":null}\n  ", "(accepted)"},
      {R"({"abi":1,"unknown":{"deep":[1,2]},"results":[{"sample":"a","x":1,"metrics":[{"name":"m","time":"t","y":2}]}]})",
       "(accepted)"},
      {R"({"results":[]})", "missing field `abi` at line 1 column 14"},
      {R"({"abi":1,"abi":1})", "duplicate field `abi` at line 1 column 14"},
      {R"({"abi":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
      {R"({"abi":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 10"},
      {R"({"abi":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"abi":1,"results":[{"sample":"a","metrics":[{"name":"m","time":5}]}]})",
       "invalid type: integer `5`, expected a string at line 1 column 65"},
      {R"({"abi":1,"results":[{"sample":"a","metrics":[{"name":"m","tags":{"h":1},"time":"t"}]}]})",
       "invalid type: integer `1`, expected a string at line 1 column 70"},
      {R"({"abi":1,"results":[{"sample":"a","metrics":[{"name":"m"}]}]})", "missing field `time` at line 1 column 57"},
      {R"({"abi":1,"results":[{"sample":"a","metrics":[["m",{},{}]]}]})",
       "invalid length 3, expected struct Metric with 4 elements at line 1 column 56"},
      {R"({"abi":1,"results":[{"metrics":[]}]})", "missing field `sample` at line 1 column 34"},
      {R"({"abi":1,"results":{}})", "invalid type: map, expected a sequence at line 1 column 19"},
      {R"([1,"v",[]])", "(accepted)"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"abi":1} {"abi":1})", "trailing characters at line 1 column 11"},
      {"{\"abi\":1,\"x\":" + std::string(200, '[') + std::string(200, ']') + "}",
       "recursion limit exceeded at line 1 column 140"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault(decode_raw_response(c.reply)), c.expected) << c.reply;

  auto fields = decode_raw_response(R"({"abi":1,"results":[{"sample":"a","metrics":[{"name":"m","time":"t",
      "fields":{"i":1,"n":-5,"f":1.0,"s":"x","z":null,"a":[1],"i":7}}]}]})");
  ASSERT_TRUE(fields.ok()) << fields.error().display();
  const auto& f = (*fields->results)[0].metrics[0].fields;
  EXPECT_TRUE(f.at("i").is_number_unsigned());
  EXPECT_EQ(f.at("i"), 7);  // a repeated key keeps its last value
  EXPECT_TRUE(f.at("n").is_number_integer());
  EXPECT_TRUE(f.at("f").is_number_float());
  EXPECT_TRUE(f.at("z").is_null());
}

TEST(ParserProtocol, TheJsonFormHasEveryKey) {
  ParserResponse response{1, "1.30.0", {SampleResult{"a", {Metric{"m", {}, {}, "t"}}, "", {}, std::nullopt}}};
  EXPECT_EQ(parser_response_to_value(response),
            Json::parse(R"({"abi":1,"telegraf_version":"1.30.0","results":[{"sample":"a","metrics":[{"name":"m",
                "tags":{},"fields":{},"time":"t"}],"line_protocol":"","warnings":[],"error":null}]})"));
}

TEST(VrlProtocol, TheRequestEndsWithItsTimes) {
  VrlRequest request;
  request.program = ".a = 1";
  request.events = {Json(1), Json::parse(R"({"b":1,"a":2})")};
  request.default_time = "2024-05-01T12:00:00Z";
  EXPECT_EQ(encode_vrl_request(request),
            R"({"abi":1,"program":".a = 1","events":[1,{"a":2,"b":1}],"default_time":"2024-05-01T12:00:00Z"})");
  request.timezone = "Nowhere/Else";
  request.events.clear();
  EXPECT_EQ(
      encode_vrl_request(request),
      R"({"abi":1,"program":".a = 1","events":[],"default_time":"2024-05-01T12:00:00Z","timezone":"Nowhere/Else"})");
}

TEST(VrlProtocol, TheErrorIsReadFirstAndAlone) {
  EXPECT_EQ(*decode_raw(R"({"error":"refused","x":{}})"), std::optional<std::string>("refused"));
  EXPECT_EQ(*decode_raw(R"(["refused"])"), std::optional<std::string>("refused"));
  EXPECT_EQ(*decode_raw(R"({"error":null})"), std::nullopt);
  EXPECT_FALSE(decode_raw(R"(["a","b"])").ok());
  EXPECT_FALSE(decode_raw(R"("text")").ok());
  EXPECT_FALSE(decode_raw(R"({"error":1})").ok());
}

TEST(VrlProtocol, TheReplyIsReadStrictly) {
  const std::string head = R"({"abi":7,"vector_version":"v","vrl_version":"r","compiled":true)";
  struct Case {
    std::string reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {head + "}", "(accepted)"},
      {head + R"(,"error":null,"other":1})", "(accepted)"},
      {R"({"abi":1,"vector_version":"v","compiled":true})", "missing field `vrl_version` at line 1 column 46"},
      {head + R"(,"compiled":false})", "duplicate field `compiled` at line 1 column 74"},
      {head + R"(,"results":null})", "invalid type: null, expected a sequence at line 1 column 78"},
      {head + R"(,"diagnostics":[{"severity":"e","code":-1,"message":"m"}]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 104"},
      {head + R"(,"diagnostics":[["e",1,"m",[{"message":"l","primary":true,"start":1.5,"end":2}]]]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 132"},
      {head + R"(,"results":[[1,null,false]]})",
       "invalid length 3, expected struct VrlResult with 4 elements at line 1 column 89"},
      {head + R"(,"results":[{"event":null,"dropped":false}]})", "(accepted)"},
      {head + "}\n{}", "trailing characters at line 2 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(vrl_fault(decode_vrl_response(c.reply)), c.expected) << c.reply;
}

TEST(VrlProtocol, TheJsonFormHasEveryKey) {
  auto response = decode_vrl_response(
      R"({"abi":7,"vector_version":"v","vrl_version":"r","compiled":false,"diagnostics":[["e",3,"m"]],
          "results":[{"event":{"b":1,"a":2},"output":null,"dropped":false}]})");
  ASSERT_TRUE(response.ok()) << response.error().display();
  EXPECT_EQ(vrl_response_to_value(*response),
            Json::parse(R"({"abi":7,"compiled":false,"diagnostics":[{"code":3,"labels":[],"message":"m","notes":[],
                "severity":"e"}],"diagnostics_text":"","results":[{"dropped":false,"error":null,"event":{"a":2,"b":1},
                "output":null}],"vector_version":"v","vrl_version":"r"})"));
}

}  // namespace
}  // namespace qm::wasm
