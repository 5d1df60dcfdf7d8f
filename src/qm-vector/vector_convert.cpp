#include <map>
#include <vector>

#include <fmt/format.h>

#include "qm-vector/vector_import.h"

#include "qm-core/ascii.h"

namespace qm {
namespace {

constexpr std::string_view kDefaultWord = "vector";

bool is_component_section(std::string_view key) {
  return key == "sources" || key == "transforms" || key == "sinks" || key == "enrichment_tables";
}

bool is_not_imported(std::string_view key) {
  return key == "api" || key == "tests" || key == "secret" || key == "provider";
}

bool is_type_name(std::string_view type) {
  return std::all_of(type.begin(), type.end(), [](char c) { return is_ascii_lower_alnum(c) || c == '_'; });
}

std::string component_id(const std::string& written) {
  std::string id = slugify(written, '_');
  if (id.empty() || id.starts_with("quillmarsh")) id = "c_" + id;
  return id;
}

struct Component {
  std::string section;
  std::string id;
  Json table;
};

// The reference through the renames: the whole reference when it names a
// renamed component (ids may hold '.'), else its head before the first '.'
// (a component's named output, "route.errors").
void rewrite_reference(Json& element, const std::map<std::string, std::string>& renames) {
  if (!element.is_string()) return;
  const std::string& text = element.get_ref<const std::string&>();
  if (auto whole = renames.find(text); whole != renames.end()) {
    element = whole->second;
    return;
  }
  size_t dot = text.find('.');
  auto head = renames.find(text.substr(0, dot));
  if (head == renames.end()) return;
  element = dot == std::string::npos ? head->second : head->second + text.substr(dot);
}

}  // namespace

Result<ImportedFile> convert_vector_config(const std::string& source, Json config, const ImportOptions& options) {
  std::vector<std::string> warnings;
  Json globals = Json::object();
  std::map<std::string, std::string> renames;
  std::vector<Component> components;

  for (auto& [key, value] : config.items()) {
    if (is_not_imported(key)) {
      warnings.push_back(fmt::format("top-level {} is not imported", key));
    } else if (!is_component_section(key)) {
      globals[key] = std::move(value);
    } else if (!value.is_object()) {
      warnings.push_back(fmt::format("{} is not a table; skipped", key));
    } else {
      for (auto& [written, table] : value.items()) {
        if (!table.is_object()) {
          warnings.push_back(fmt::format("{}.{} is not a table; skipped", key, written));
          continue;
        }
        std::string id = component_id(written);
        if (id != written) {
          warnings.push_back(fmt::format("{}.{}: renamed to {} (component ids are [a-z0-9_-]; quillmarsh* is reserved)",
                                         key, written, id));
          renames[written] = id;
        }
        components.push_back({key, std::move(id), std::move(table)});
      }
    }
  }

  Json instances = Json::object();
  for (Component& component : components) {
    Json& table = component.table;
    auto type_entry = table.find("type");
    if (type_entry == table.end() || !type_entry->is_string()) {
      if (type_entry != table.end()) table.erase(type_entry);
      warnings.push_back(fmt::format("{}.{} has no type; skipped", component.section, component.id));
      continue;
    }
    std::string type = type_entry->get<std::string>();
    table.erase(type_entry);
    if (!is_type_name(type)) {
      warnings.push_back(fmt::format("{}.{}: type {} not supported; skipped", component.section, component.id, type));
      continue;
    }
    if (auto inputs = table.find("inputs"); inputs != table.end()) {
      if (inputs->is_string()) *inputs = Json::array({std::move(*inputs)});
      if (inputs->is_array())
        for (Json& element : *inputs) rewrite_reference(element, renames);
    }
    std::string key = fmt::format("{}.{}.{}", component.section, type, component.id);
    // Two ids that slugify alike would otherwise lose one component unseen.
    if (instances.contains(key)) warnings.push_back(fmt::format("{} replaces an earlier component of that id", key));
    instances[key] = {{"options", std::move(table)}};
  }
  if (!globals.empty()) instances["settings.global"] = {{"options", std::move(globals)}};
  if (instances.empty()) return Error::msg(fmt::format("{}: no components or global options", source));

  std::string layer_name = import_layer_name(source, kDefaultWord);
  Json document = import_layer_document(layer_name, source, options, kDefaultWord,
                                        options.selector.value_or(Json::object()), std::nullopt, std::move(instances));
  return finish_imported_file(source, layer_name, strip_nulls(std::move(document)), std::move(warnings), options);
}

}  // namespace qm
