#include "qm-import/telegraf.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "qm-core/ascii.h"
#include "qm-core/text.h"
#include "qm-import/toml_writer.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultWord = "telegraf";

bool is_plugin_section(std::string_view key) {
  return key == "inputs" || key == "outputs" || key == "processors" || key == "aggregators" || key == "secretstores";
}

bool is_plugin_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_lower_alnum(c) || c == '_'; });
}

// Adds the *.conf files of one directory under "{prefix}{file name}".
void list_conf_files(const fs::path& dir, const std::string& prefix, std::map<std::string, fs::path>& found) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    std::string name = lossy_utf8(path.filename().native());
    if (file_extension(name) != "conf" || !is_regular_file_entry(path)) continue;
    found.emplace(prefix + name, path);
  }
}

class TelegrafConverter {
 public:
  TelegrafConverter() = default;

  void top_level(const std::string& key, const Json& value) {
    if (key == "agent" && is_toml_table(value)) {
      instances_["settings.agent"] = {{"options", value}};
    } else if (key == "global_tags" && is_toml_table(value)) {
      for (const auto& [name, tag] : value.items())
        tags_[name] = tag.is_string() ? tag.get<std::string>() : toml_inline_text(tag);
    } else if (is_plugin_section(key) && is_toml_table(value)) {
      for (const auto& [plugin, entry] : value.items()) plugin_entry(key, plugin, entry);
    } else {
      warnings_.push_back(fmt::format("top-level {} is not imported", key));
    }
  }

  bool empty() const { return instances_.empty() && tags_.empty(); }
  Json take_instances() { return std::move(instances_); }
  std::optional<Json> take_tags() {
    if (tags_.empty()) return std::nullopt;
    return std::move(tags_);
  }
  std::vector<std::string> take_warnings() { return std::move(warnings_); }

 private:
  void plugin_entry(const std::string& section, const std::string& plugin, const Json& entry) {
    std::vector<const Json*> tables;
    if (entry.is_array()) {
      for (const Json& element : entry)
        if (is_toml_table(element)) tables.push_back(&element);
    } else if (is_toml_table(entry)) {
      tables.push_back(&entry);
    } else {
      warnings_.push_back(fmt::format("{}.{} is not a table; skipped", section, plugin));
      return;
    }
    if (!is_plugin_name(plugin)) {
      warnings_.push_back(fmt::format("{}.{}: plugin name not supported; skipped", section, plugin));
      return;
    }
    for (const Json* table : tables) add_instance(section, plugin, *table);
  }

  void add_instance(const std::string& section, const std::string& plugin, Json options) {
    std::optional<std::string> alias;
    if (auto found = options.find("alias"); found != options.end()) {
      if (found->is_string()) alias = found->get<std::string>();
      options.erase(found);
    }
    std::string base = section + "." + plugin;
    std::string slug = alias ? slugify(*alias, '_') : std::string();
    std::string key = slug.empty() ? base : base + "." + slug;
    std::string suffix = alias ? (slug.empty() ? "-" : slug + "-") : std::string();
    if (instances_.contains(key)) {
      // Keys are only ever added, so a number found taken stays taken: the
      // search for the next instance of the same name resumes where the last
      // one ended instead of counting up from 2 again.
      std::string stem = fmt::format("{}.{}", base, suffix);
      std::uint64_t& counter = next_counter_.try_emplace(stem, 2).first->second;
      do {
        key = fmt::format("{}{}", stem, counter++);
      } while (instances_.contains(key));
    }
    if (alias && !key.ends_with(slug)) warnings_.push_back(fmt::format("{}: alias {} was taken; renamed", key, *alias));
    instances_[key] = {{"options", std::move(options)}};
  }

  Json instances_ = Json::object();
  Json tags_ = Json::object();
  std::vector<std::string> warnings_;
  // Per "{base}.{suffix}": the number the next clash tries first.
  std::map<std::string, std::uint64_t> next_counter_;
};

}  // namespace

Result<ImportedFile> convert_telegraf_config(const std::string& source, std::string_view text,
                                             const ImportOptions& options) {
  QM_TRY_ASSIGN(Json parsed, read_config_toml(source, text, /*nonfinite_as_null=*/false));

  TelegrafConverter converter;
  for (const auto& [key, value] : parsed.items()) converter.top_level(key, value);
  if (converter.empty()) return Error::msg(fmt::format("{}: no plugins, [agent] or [global_tags]", source));

  Json selector = Json::object();
  if (options.selector)
    if (auto converted = json_value_to_toml(*options.selector); converted && converted->is_object())
      selector = std::move(*converted);
  std::string layer_name = import_layer_name(source, kDefaultWord);
  Json document = import_layer_document(layer_name, source, options, kDefaultWord, std::move(selector),
                                        converter.take_tags(), converter.take_instances());
  return finish_imported_file(source, layer_name, document, converter.take_warnings(), options);
}

Result<std::vector<ImportedFile>> import_telegraf_configs(const fs::path& input, const ImportOptions& options) {
  std::map<std::string, fs::path> sources;
  if (is_regular_file_entry(input)) {
    sources.emplace(lossy_utf8(input.filename().native()), input);
  } else {
    list_conf_files(input, "", sources);
    list_conf_files(input / "telegraf.d", "telegraf.d/", sources);
  }
  if (sources.empty()) return Error::msg("no *.conf files in " + input.string());

  std::vector<ImportedFile> files;
  for (const auto& [source, path] : sources) {
    QM_TRY_ASSIGN(std::string text, read_config_text(path, FileKind::TelegrafConfig));
    QM_TRY_ASSIGN(ImportedFile file, convert_telegraf_config(source, text, options));
    files.push_back(std::move(file));
  }
  make_import_paths_unique(files);
  QM_TRY(check_imported_text(files));
  return files;
}

}  // namespace qm
