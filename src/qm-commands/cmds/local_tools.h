// `telegraf-parse` and `vector-vrl`: a catalog module (a Telegraf parser,
// the VRL runtime) fetched, verified and run locally on the user's samples.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-wasm/parser_protocol.h"

namespace qm {

// The options of `telegraf-parse`: a catalog parser run on sample files.
// Their arguments are bound to these fields in the family's table
// (tools_commands.cpp).
struct TelegrafParseArgs {
  std::optional<std::string> version{};
  std::string parser{};
  std::filesystem::path config{};
  std::optional<std::string> metric_name{};
  std::optional<std::string> time{};
  std::vector<std::filesystem::path> samples{};
  bool operator==(const TelegrafParseArgs&) const = default;
};

// The options of `vector-vrl`: a VRL program run on event files.
struct VectorVrlArgs {
  std::optional<std::string> version{};
  std::filesystem::path program{};
  std::optional<std::string> time{};
  std::optional<std::string> timezone{};
  std::vector<std::filesystem::path> events{};
  bool operator==(const VectorVrlArgs&) const = default;
};

Result<uint8_t> run_telegraf_parse(const TelegrafParseArgs& args, CommandContext& ctx);
Result<uint8_t> run_vector_vrl(const VectorVrlArgs& args, CommandContext& ctx);

// {errors, field_keys, metrics, tag_keys, type_conflicts} of the results.
Json summarize_parser_results(const std::vector<wasm::SampleResult>& results);

// The events of one events file: the elements of a JSON array, one other
// JSON value, or one value per non-blank line. A bad line is the usage error
// "{path}:{line}: {reader's message}".
Result<std::vector<Json>> read_vrl_events(const std::filesystem::path& path, std::string_view text);

// The final component of a path as written ("" when there is none, as for
// "a/.."), which names a sample in the request.
std::string sample_name(const std::filesystem::path& path);

}  // namespace qm
