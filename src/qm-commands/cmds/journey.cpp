#include "qm-commands/cmds/journey.h"

#include <filesystem>

#include <fmt/format.h>

#include "qm-commands/api.h"
#include "qm-commands/cmds/journey_files.h"
#include "qm-commands/cmds/journey_views.h"
#include "qm-commands/list_output.h"
#include "qm-commands/output.h"
#include "qm-workcopy/files.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

std::string journey_path(const std::string& name) { return "/api/v1/journeys/" + encode_component(name); }

std::string run_path(const std::string& run) { return "/api/v1/journey-runs/" + encode_component(run); }

int64_t evidence_index(const Json& element) {
  const Json* idx = json_member(element, "idx");
  if (idx == nullptr) return 0;
  if (idx->is_number_integer() && !idx->is_number_unsigned()) return idx->get<int64_t>();
  if (idx->is_number_unsigned() && idx->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    return static_cast<int64_t>(idx->get<uint64_t>());
  }
  return 0;
}

std::string_view evidence_extension(const Json& element) {
  const Json* media_type = json_member(element, "media_type");
  if (media_type == nullptr || !media_type->is_string()) return "bin";
  const std::string& type = media_type->get_ref<const std::string&>();
  if (type == "application/json") return "json";
  if (type == "text/plain") return "txt";
  if (type == "text/html") return "html";
  if (type == "image/png") return "png";
  if (type == "image/jpeg") return "jpg";
  return "bin";
}

Json paths_to_value(const std::vector<fs::path>& paths) {
  Json out = Json::array();
  for (const fs::path& path : paths) out.push_back(path.string());
  return out;
}

Status print_wrote_lines(CommandContext& ctx, const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) QM_TRY(print_line(ctx, "wrote " + path.string()));
  return ok_status();
}

}  // namespace

bool result_passed(const Json& item) {
  const Json* result = json_member(item, "result");
  return result != nullptr && result->is_string() && result->get_ref<const std::string&>() == "passed";
}

bool all_items_passed(const Json* items) {
  if (items == nullptr || !items->is_array()) return false;
  for (const Json& item : *items) {
    if (!result_passed(item)) return false;
  }
  return true;
}

std::string evidence_file_name(const Json& element) {
  const Json* kind = json_member(element, "kind");
  std::string kind_text = kind != nullptr && kind->is_string() ? kind->get<std::string>() : "evidence";
  // The service's kind names a file of the chosen directory, never a path.
  for (char& c : kind_text) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  return fmt::format("{}-{}.{}", evidence_index(element), kind_text, evidence_extension(element));
}

Status run_journey_list(const journey_cmd::List& args, CommandContext& ctx) {
  return print_paged_list(ctx, path_with_query("/api/v1/journeys", {{"status", args.status}}), journey_list_columns());
}

Status run_journey_show(const journey_cmd::Show& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(Json journey, api_get(ctx, journey_path(args.name)));
  return print_journey(ctx, journey);
}

Result<uint8_t> run_journey_run(const journey_cmd::Run& args, CommandContext& ctx) {
  Json body = Json::object();
  if (args.runner) body["runner"] = *args.runner;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, journey_path(args.name) + "/runs", body));
  QM_TRY(print_journey_run_results(ctx, answer));
  return uint8_t{all_items_passed(json_member(answer, "items")) ? uint8_t{0} : uint8_t{3}};
}

Status run_journey_runs(const journey_cmd::Runs& args, CommandContext& ctx) {
  // Without --all, only the runs that did not pass.
  ListShape shape;
  if (!args.all) shape.item = [](Json& run) { return !result_passed(run); };
  return print_paged_list(ctx, journey_path(args.name) + "/runs", journey_run_columns(), shape);
}

Status run_journey_run_show(const journey_cmd::RunShow& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(Json run, api_get(ctx, run_path(args.run)));
  std::vector<fs::path> written;
  if (args.evidence) {
    const fs::path dir = ctx.start_dir / *args.evidence;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error::io(ec.value());
    const Json* evidence = json_member(run, "evidence");
    if (evidence != nullptr && evidence->is_array()) {
      for (const Json& element : *evidence) {
        QM_TRY_ASSIGN(std::string bytes,
                      api_get_bytes(ctx, fmt::format("{}/evidence/{}", run_path(args.run), evidence_index(element))));
        const std::string name = evidence_file_name(element);
        QM_TRY(write_file_under(dir, name, bytes));
        written.push_back(dir / name);
      }
    }
  }
  if (ctx.json) {
    if (args.evidence) {
      if (run.is_null()) run = Json::object();
      if (run.is_object()) run["evidence_files"] = paths_to_value(written);
    }
    return print_json(ctx, run);
  }
  QM_TRY(print_text(ctx, run_view_text(run)));
  return print_wrote_lines(ctx, written);
}

Result<uint8_t> run_journey_try(const journey_cmd::Try& args, CommandContext& ctx) {
  QM_TRY_ASSIGN(LoadedJourney loaded, load_journey_file(ctx, args.file));
  Json body = {{"path", loaded.path}, {"content", loaded.text}};
  if (args.runner) body["runner"] = *args.runner;
  QM_TRY_ASSIGN(Json answer, api_post(ctx, "/api/v1/tools/journeys/try", body));
  std::vector<fs::path> written;
  if (args.out) {
    QM_TRY_ASSIGN(written, write_evidence_bundle(ctx.start_dir / *args.out, answer));
  }
  if (ctx.json) {
    Json shown = answer.is_null() ? Json::object() : answer;
    if (shown.is_object()) {
      Json& evidence = shown["evidence"];
      if (evidence.is_array()) {
        for (Json& element : evidence) {
          if (element.is_object()) {
            element.erase("data");
            element.erase("text");
          }
        }
      }
      shown["files"] = paths_to_value(written);
    }
    QM_TRY(print_json(ctx, shown));
  } else {
    QM_TRY(print_text(ctx, try_view_text(answer)));
    QM_TRY(print_wrote_lines(ctx, written));
  }
  return journey_result_exit_code(answer);
}

}  // namespace qm
