#include "qm-commands/cmds/journey_files.h"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "qm-commands/cmds/copy_access.h"
#include "qm-commands/command_inputs.h"
#include "qm-commands/diagnostics.h"
#include "qm-commands/output.h"
#include "qm-core/base64.h"
#include "qm-spec/parse.h"
#include "qm-workcopy/files.h"
#include "qm-workcopy/spec_file.h"
#include "qm-workcopy/store.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The path below `root` as a '/'-separated relative text, or none when it is
// not below it (both compared in absolute, lexically normal form).
std::optional<std::string> path_below(const fs::path& root, const fs::path& path) {
  const fs::path base = fs::absolute(root).lexically_normal();
  const fs::path full = fs::absolute(path).lexically_normal();
  auto b = base.begin();
  auto f = full.begin();
  for (; b != base.end(); ++b, ++f) {
    if (b->empty()) continue;  // the empty last component of "dir/"
    if (f == full.end() || *b != *f) return std::nullopt;
  }
  std::string out;
  for (; f != full.end(); ++f) {
    if (f->empty()) continue;
    if (!out.empty()) out += '/';
    out += f->string();
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The name a part is written under: the final component of its name, or
// none when that is empty, "." or "..".
std::optional<std::string> part_file_name(const Json& part) {
  const Json* name = json_member(part, "part");
  const std::string text = name != nullptr && name->is_string() ? name->get<std::string>() : "evidence";
  const std::string last = text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

// dom.json gives dom.txt; page.html gives page.html.txt.
std::string text_file_name(std::string name) {
  while (name.size() >= 5 && name.ends_with(".json")) name.resize(name.size() - 5);
  return name + ".txt";
}

Error not_a_journey(const fs::path& file, SpecKind kind) {
  return usage_error(fmt::format("{} is a {}, not a Journey", file.string(), fmt_spec_kind(kind)));
}

Status make_directories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error::io(ec.value());
  return ok_status();
}

}  // namespace

Result<LoadedJourney> load_journey_file(CommandContext& ctx, const fs::path& file) {
  const fs::path full = ctx.start_dir / file;
  QM_TRY_ASSIGN(std::string text, read_text_file(full, FileKind::SpecFile));
  QM_TRY_ASSIGN(std::optional<WorkingCopy> copy, open_working_copy(ctx, ctx.start_dir, LockMode::Shared));
  // The callers go to the service next; no writer waits on them.
  release_working_copy_locks();
  std::optional<std::string> spec_path;
  if (copy) spec_path = path_below(copy->root, full);
  if (!spec_path) spec_path = "journeys/" + file.filename().string();

  // The kind first: a Layer named here would otherwise only be told that
  // it lives in the wrong directory.
  if (auto document = parse_spec_text(text); document.ok()) {
    const Json* kind = json_member(*document, "kind");
    if (kind != nullptr && kind->is_string()) {
      auto parsed = parse_spec_kind(kind->get_ref<const std::string&>());
      if (parsed.ok() && *parsed != SpecKind::Journey) return not_a_journey(file, *parsed);
    }
  }
  auto checked = check_spec_file(*spec_path, text);
  if (const auto* diagnostics = std::get_if<SpecDiagnostics>(&checked)) {
    return Error::msg(fmt::format("{}: {}", file.string(), fmt::join(diagnostic_messages(*diagnostics), "; ")));
  }
  CheckedSpecFile& spec_file = std::get<CheckedSpecFile>(checked);
  Journey* journey = std::get_if<Journey>(&spec_file.object.spec);
  if (spec_file.object.kind != SpecKind::Journey || journey == nullptr)
    return not_a_journey(file, spec_file.object.kind);
  return LoadedJourney{std::move(*spec_path), std::move(text), std::move(*journey)};
}

Result<Json> parse_viewport(std::string_view text) {
  const size_t x = text.find_first_of("xX");
  std::optional<uint32_t> width, height;
  if (x != std::string_view::npos) {
    width = parse_u32(text.substr(0, x));
    height = parse_u32(text.substr(x + 1));
  }
  if (!width || !height) return usage_error(fmt::format("--viewport {}: expected WIDTHxHEIGHT", text));
  return Json{{"width", *width}, {"height", *height}};
}

Result<std::vector<fs::path>> write_evidence_bundle(const fs::path& dir, const Json& answer) {
  QM_TRY(make_directories(dir));
  Json result = answer.is_null() ? Json::object() : answer;
  if (result.is_object() && !result.contains("evidence")) result["evidence"] = nullptr;
  std::vector<fs::path> parts;
  Json* evidence = result.is_object() ? &result["evidence"] : nullptr;
  if (evidence != nullptr && evidence->is_array()) {
    for (Json& part : *evidence) {
      if (!part.is_object()) continue;
      const std::optional<std::string> name = part_file_name(part);
      if (!name) continue;
      auto data = part.find("data");
      if (data == part.end()) continue;
      const Json data_value = std::move(*data);
      part.erase(data);
      if (!data_value.is_string()) continue;
      QM_TRY_ASSIGN(std::string bytes, decode_base64(data_value.get_ref<const std::string&>()));
      QM_TRY(write_file_under(dir, *name, bytes));
      parts.push_back(dir / *name);
      auto text = part.find("text");
      if (text == part.end()) continue;
      const Json text_value = std::move(*text);
      part.erase(text);
      if (!text_value.is_string()) continue;
      const std::string text_name = text_file_name(*name);
      QM_TRY(write_file_under(dir, text_name, text_value.get_ref<const std::string&>()));
      parts.push_back(dir / text_name);
    }
  }
  QM_TRY(write_file_under(dir, "result.json", pretty_json(result) + "\n"));
  std::vector<fs::path> written{dir / "result.json"};
  written.insert(written.end(), parts.begin(), parts.end());
  return written;
}

Result<std::optional<fs::path>> save_session_screenshot(const CommandContext& ctx, Json& answer,
                                                        const std::optional<fs::path>& file) {
  if (!answer.is_object()) return std::optional<fs::path>();
  auto found = answer.find("screenshot");
  if (found == answer.end()) return std::optional<fs::path>();
  const Json image = std::move(*found);
  answer.erase(found);
  if (!image.is_string() || !file) return std::optional<fs::path>();
  const fs::path path = ctx.start_dir / *file;
  QM_TRY_ASSIGN(std::string bytes, decode_base64(image.get_ref<const std::string&>()));
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  QM_TRY(write_file_under(parent, path.filename().string(), bytes));
  return std::optional<fs::path>(path);
}

}  // namespace qm
