#include "qm-vector/vector_import.h"

#include <algorithm>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "qm-core/json_reader.h"
#include "qm-core/text.h"
#include "qm-import/yaml_reader.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Arrays and objects open at once in a JSON configuration.
constexpr size_t kMaxJsonDepth = 127;

constexpr std::string_view kComponentDirs[] = {"enrichment_tables", "sources", "transforms", "sinks"};

// The configuration files directly inside a directory, in byte order of
// their names; none when it cannot be listed.
Result<std::vector<fs::path>> list_config_files(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return Error::io(ec.value());
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_vector_config_file(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return files;
}

std::string name_of(const fs::path& path) { return lossy_utf8(path.filename().native()); }

// The file name of the input directory; empty for a root or a path ending
// in "..".
std::string directory_name(const fs::path& dir) {
  std::string text = lossy_utf8(dir.native());
  // A "." step names no directory of its own: "conf/." is conf.
  while (text.ends_with("/") || text.ends_with("/.")) text.pop_back();
  std::optional<std::string> last = last_component(text);
  return last ? *last : std::string();
}

Result<Json> read_format(const std::string& source, std::string_view text) {
  const std::string format = ascii_lower(file_extension(source).value_or("yaml"));
  if (format == "toml") return read_config_toml(source, text, /*nonfinite_as_null=*/true);
  if (format == "json") {
    JsonReader reader(text, kMaxJsonDepth);
    Result<Json> value = reader.read_value();
    if (value.ok()) {
      Status end = reader.finish();
      if (!end.ok()) return std::move(end).error().context(source + ": not valid JSON");
      return value;
    }
    return std::move(value).error().context(source + ": not valid JSON");
  }
  Result<Json> value = read_yaml_document(text);
  if (!value.ok()) return std::move(value).error().context(source + ": not valid YAML");
  return value;
}

Result<Json> read_config_file(const fs::path& path, const std::string& source) {
  QM_TRY_ASSIGN(std::string text, read_config_text(path, FileKind::VectorConfig));
  return read_vector_config(source, text);
}

}  // namespace

bool is_vector_config_file(const fs::path& path) {
  if (!is_regular_file_entry(path)) return false;
  const std::string name = path.filename().native();
  std::optional<std::string> extension = file_extension(name);
  return extension && (*extension == "yml" || *extension == "yaml" || *extension == "toml" || *extension == "json");
}

Result<Json> read_vector_config(const std::string& source, std::string_view text) {
  QM_TRY_ASSIGN(Json value, read_format(source, text));
  if (value.is_null()) return Json::object();
  if (!value.is_object()) return Error::msg(source + ": the top level is not a table");
  return value;
}

Json strip_nulls(Json value) {
  // Depth-first with an explicit stack: YAML and JSON inputs may nest deep.
  std::vector<Json*> pending = {&value};
  while (!pending.empty()) {
    Json& current = *pending.back();
    pending.pop_back();
    if (current.is_object()) {
      for (auto it = current.begin(); it != current.end();) {
        if (it->is_null()) {
          it = current.erase(it);
        } else {
          pending.push_back(&*it);
          ++it;
        }
      }
    } else if (current.is_array()) {
      auto& elements = current.get_ref<Json::array_t&>();
      elements.erase(std::remove_if(elements.begin(), elements.end(), [](const Json& e) { return e.is_null(); }),
                     elements.end());
      for (Json& element : elements) pending.push_back(&element);
    }
  }
  return value;
}

Result<std::vector<ImportedFile>> import_vector_configs(const fs::path& input, const ImportOptions& options) {
  std::vector<ImportedFile> files;
  if (is_regular_file_entry(input)) {
    std::string source = name_of(input);
    QM_TRY_ASSIGN(Json config, read_config_file(input, source));
    QM_TRY_ASSIGN(ImportedFile file, convert_vector_config(source, std::move(config), options));
    files.push_back(std::move(file));
    QM_TRY(check_imported_text(files));
    return files;
  }

  Result<std::vector<fs::path>> top = list_config_files(input);
  if (!top.ok()) return std::move(top).error().context("reading " + input.string());
  for (const fs::path& path : *top) {
    std::string source = name_of(path);
    QM_TRY_ASSIGN(Json config, read_config_file(path, source));
    QM_TRY_ASSIGN(ImportedFile file, convert_vector_config(source, std::move(config), options));
    files.push_back(std::move(file));
  }

  Json namespaced = Json::object();
  for (std::string_view kind : kComponentDirs) {
    Result<std::vector<fs::path>> entries = list_config_files(input / kind);
    if (!entries.ok()) continue;
    Json components = Json::object();
    for (const fs::path& path : *entries) {
      std::string source = std::string(kind) + "/" + name_of(path);
      QM_TRY_ASSIGN(Json component, read_config_file(path, source));
      components[file_stem(name_of(path))] = std::move(component);
    }
    if (!components.empty()) namespaced[std::string(kind)] = std::move(components);
  }
  if (!namespaced.empty()) {
    QM_TRY_ASSIGN(ImportedFile file,
                  convert_vector_config(directory_name(input) + ".d", std::move(namespaced), options));
    files.push_back(std::move(file));
  }

  if (files.empty()) return Error::msg("no Vector config files in " + input.string());
  make_import_paths_unique(files);
  QM_TRY(check_imported_text(files));
  return files;
}

}  // namespace qm
