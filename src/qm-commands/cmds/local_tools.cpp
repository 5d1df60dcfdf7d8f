#include "qm-commands/cmds/local_tools.h"

#include <exception>
#include <future>
#include <set>

#include <fmt/format.h>

#include "qm-commands/cmds/catalog_fetch.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/output.h"
#include "qm-core/file.h"
#include "qm-core/json_reader.h"
#include "qm-core/text.h"
#include "qm-wasm/reply_reader.h"
#include "qm-wasm/runner.h"
#include "qm-wasm/vrl_protocol.h"

namespace qm {
namespace {

// The module runs off the command's thread, as a blocking task.
template <class T, class F>
Result<T> run_blocking(F work) {
  auto future = std::async(std::launch::async, [work = std::move(work)]() mutable -> Result<T> {
    try {
      return work();
    } catch (const std::exception& e) {
      return Error::msg(std::string("the module run failed: ") + e.what());
    }
  });
  return future.get();
}

std::span<const uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Result<std::string> read_sample_bytes(const std::filesystem::path& path) {
  auto content = read_file(path, FileKind::ParserSample);
  if (!content.ok()) return io_error_with_path(path, content.error());
  return std::move(content).value();
}

struct ModuleChoice {
  std::string version;
  std::string bytes;
  std::filesystem::path compiled_dir;
};

Result<ModuleChoice> choose_module(CommandContext& ctx, std::string_view kind, const std::optional<std::string>& given,
                                   std::string_view name) {
  ModuleChoice choice;
  if (given) {
    choice.version = *given;
  } else {
    QM_TRY_ASSIGN(choice.version, find_common_agent_version(ctx, kind));
  }
  QM_TRY_ASSIGN(choice.bytes, fetch_wasm_module(ctx, kind, choice.version, name));
  choice.compiled_dir = ctx.cache_dir / "wasm" / "compiled";
  QM_TRY(ensure_dir(choice.compiled_dir));
  return choice;
}

std::string type_name(const Json& value) {
  if (value.is_boolean()) return "boolean";
  if (value.is_number_integer()) return "integer";
  if (value.is_number_float()) return "float";
  if (value.is_string()) return "string";
  return "other";
}

std::string parser_text(const wasm::ParserResponse& response, const Json& summary) {
  std::string out;
  for (const wasm::SampleResult& r : response.results) {
    out += "# " + r.sample + "\n";
    out += r.line_protocol;
    if (!r.line_protocol.empty() && r.line_protocol.back() != '\n') out += "\n";
    for (const std::string& w : r.warnings) out += "# warning: " + w + "\n";
    if (r.error) out += "# error: " + *r.error + "\n";
  }
  out += fmt::format("# telegraf {}: {} metric(s); tags: {}; fields: {}\n", response.telegraf_version,
                     summary["metrics"].dump(), value_text(summary["tag_keys"]), value_text(summary["field_keys"]));
  for (const auto& [field, types] : summary["type_conflicts"].items()) {
    std::vector<std::string> names = types.get<std::vector<std::string>>();
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
    out += fmt::format("# type conflict: {} is {}\n", field, joined);
  }
  return out;
}

std::string vrl_text(const wasm::VrlResponse& response) {
  std::string out = response.diagnostics_text;
  size_t errors = 0;
  for (const wasm::VrlResult& r : response.results) {
    if (r.dropped)
      out += "# dropped (abort)\n";
    else if (r.output)
      out += wasm::compact_json(*r.output) + "\n";
    if (r.error) {
      out += "# error: " + *r.error + "\n";
      ++errors;
    }
  }
  out += fmt::format("# vector {} (vrl {}): {} event(s), {} error(s)\n", response.vector_version, response.vrl_version,
                     response.results.size(), errors);
  return out;
}

}  // namespace

std::string sample_name(const std::filesystem::path& path) {
  std::string last;
  for (const auto& part : path) {
    std::string p = part.string();
    if (p.empty() || p == "." || p == "/") continue;
    last = p;
  }
  return last == ".." ? std::string() : lossy_utf8(last);
}

Json summarize_parser_results(const std::vector<wasm::SampleResult>& results) {
  int64_t metrics = 0, errors = 0;
  std::set<std::string> tag_keys;
  std::map<std::string, std::set<std::string>> field_types;
  for (const wasm::SampleResult& r : results) {
    if (r.error) ++errors;
    for (const wasm::Metric& m : r.metrics) {
      ++metrics;
      for (const auto& [key, value] : m.tags) tag_keys.insert(key);
      for (const auto& [key, value] : m.fields) field_types[key].insert(type_name(value));
    }
  }
  Json field_keys = Json::array();
  Json conflicts = Json::object();
  for (const auto& [key, types] : field_types) {
    field_keys.push_back(key);
    if (types.size() >= 2) conflicts[key] = std::vector<std::string>(types.begin(), types.end());
  }
  return Json{{"errors", errors},
              {"field_keys", field_keys},
              {"metrics", metrics},
              {"tag_keys", std::vector<std::string>(tag_keys.begin(), tag_keys.end())},
              {"type_conflicts", conflicts}};
}

Result<std::vector<Json>> read_vrl_events(const std::filesystem::path& path, std::string_view text) {
  std::vector<Json> events;
  if (auto whole = parse_json(text); whole.ok()) {
    if (whole->is_array()) {
      for (Json& e : *whole) events.push_back(std::move(e));
    } else {
      events.push_back(std::move(*whole));
    }
    return events;
  }
  size_t line_number = 0;
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++line_number;
    pos = end + 1;
    if (trim_white_space(line).empty()) continue;
    auto value = parse_json(line);
    if (!value.ok()) return usage_error(fmt::format("{}:{}: {}", path.string(), line_number, value.error().display()));
    events.push_back(std::move(*value));
  }
  return events;
}

Result<uint8_t> run_telegraf_parse(const TelegrafParseArgs& args, CommandContext& ctx) {
  // Every input is read before the module is fetched: a bad one costs no download.
  wasm::ParserRequest request;
  request.parser = args.parser;
  QM_TRY_ASSIGN(request.config_toml, read_text_file(ctx.start_dir / args.config, FileKind::TelegrafConfig));
  request.metric_name = args.metric_name;
  request.default_time = args.time;
  for (const auto& sample : args.samples) {
    QM_TRY_ASSIGN(std::string bytes, read_sample_bytes(ctx.start_dir / sample));
    request.samples.push_back({sample_name(sample), wasm::base64_encode(bytes)});
  }
  std::string module = args.parser == "parquet" ? "parsers-parquet" : "parsers";
  QM_TRY_ASSIGN(ModuleChoice choice, choose_module(ctx, "telegraf", args.version, module));
  QM_TRY_ASSIGN(wasm::ParserResponse response, run_blocking<wasm::ParserResponse>([&] {
                  return wasm::run_parser_blocking(choice.compiled_dir, as_bytes(choice.bytes), std::move(request));
                }));
  Json summary = summarize_parser_results(response.results);
  if (ctx.json) {
    Json value = wasm::parser_response_to_value(response);
    value["summary"] = summary;
    QM_TRY(print_json(ctx, value));
  } else {
    QM_TRY(print_text(ctx, parser_text(response, summary)));
  }
  return static_cast<uint8_t>(summary["errors"].get<int64_t>() > 0 ? 3 : 0);
}

Result<uint8_t> run_vector_vrl(const VectorVrlArgs& args, CommandContext& ctx) {
  wasm::VrlRequest request;
  QM_TRY_ASSIGN(request.program, read_text_file(ctx.start_dir / args.program, FileKind::VrlProgram));
  for (const auto& file : args.events) {
    std::filesystem::path path = ctx.start_dir / file;
    QM_TRY_ASSIGN(std::string text, read_text_file(path, FileKind::VrlEvents));
    QM_TRY_ASSIGN(std::vector<Json> events, read_vrl_events(path, text));
    for (Json& e : events) request.events.push_back(std::move(e));
  }
  request.default_time = args.time;
  request.timezone = args.timezone;
  QM_TRY_ASSIGN(ModuleChoice choice, choose_module(ctx, "vector", args.version, "vrl"));
  QM_TRY_ASSIGN(wasm::VrlResponse response, run_blocking<wasm::VrlResponse>([&] {
                  return wasm::run_vrl_blocking(choice.compiled_dir, as_bytes(choice.bytes), std::move(request));
                }));
  if (ctx.json) {
    QM_TRY(print_json(ctx, wasm::vrl_response_to_value(response)));
  } else {
    QM_TRY(print_text(ctx, vrl_text(response)));
  }
  bool failed = !response.compiled;
  for (const auto& r : response.results) failed = failed || r.error.has_value();
  return static_cast<uint8_t>(failed ? 3 : 0);
}

}  // namespace qm
