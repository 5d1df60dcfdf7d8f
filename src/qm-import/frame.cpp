#include "qm-import/frame.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "qm-core/file.h"
#include "qm-core/text.h"
#include "qm-import/toml_writer.h"
#include "qm-spec/toml.h"
#include "qm-workcopy/spec_file.h"

namespace qm {
namespace {

constexpr std::string_view kImportedPrefix = "imported-";

// Appends the slug characters of one lower-cased character.
void append_slug_char(std::string& out, char32_t c, char extra) {
  bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == static_cast<unsigned char>(extra);
  if (keep) {
    out += static_cast<char>(c);
  } else if (out.empty() || out.back() != '-') {
    out += '-';
  }
}

bool is_env_reference(std::string_view text) {
  if (text.size() >= 3 && text.starts_with("${") && text.ends_with("}")) {
    return text.find_first_of("${}", 2) == text.size() - 1;
  }
  if (text.size() >= 2 && text[0] == '$') {
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
  }
  return false;
}

// Option names that hold a secret itself, not the path of a file holding one.
bool is_credential_key(std::string_view key) {
  static constexpr std::array<std::string_view, 9> kWords = {
      "password", "passwd", "secret", "token", "api_key", "apikey", "private_key", "access_key", "credential"};
  std::string lower = ascii_lower(key);
  if (lower.ends_with("file") || lower.ends_with("path")) return false;
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

void collect_credentials(const Json& value, const std::string& where, std::vector<std::string>& found) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      std::string path = where + "." + key;
      if (member.is_string() && is_credential_key(key)) {
        const auto& text = member.get_ref<const std::string&>();
        if (!text.empty() && !is_env_reference(text)) found.push_back(path);
      } else {
        collect_credentials(member, path, found);
      }
    }
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) collect_credentials(value[i], fmt::format("{}[{}]", where, i), found);
  }
}

}  // namespace

SpecTextCheck working_copy_spec_check() {
  return [](const std::string& path, const std::string& text) -> std::variant<std::string, std::vector<Diagnostic>> {
    auto checked = canonical_spec_text(path, text);
    if (auto* canonical = std::get_if<std::string>(&checked)) return std::move(*canonical);
    return std::get<SpecDiagnostics>(std::move(checked));
  };
}

std::string slugify(std::string_view text, char extra) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    i += c.length;
    if (c.value >= 'A' && c.value <= 'Z') {
      append_slug_char(out, c.value - 'A' + 'a', extra);
    } else if (c.value == 0x130) {  // İ lower-cases to i and a combining dot
      append_slug_char(out, 'i', extra);
      append_slug_char(out, 0x307, extra);
    } else if (c.value == 0x212A) {  // the Kelvin sign lower-cases to k
      append_slug_char(out, 'k', extra);
    } else {
      // No other character has a lower-case form inside a-z or 0-9.
      append_slug_char(out, c.value, extra);
    }
  }
  size_t begin = out.find_first_not_of('-');
  if (begin == std::string::npos) return {};
  size_t end = out.find_last_not_of('-');
  return out.substr(begin, end - begin + 1);
}

std::optional<std::string> last_component(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::string file_stem(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

std::optional<std::string> file_extension(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(file_name.substr(dot + 1));
}

Result<std::string> read_config_text(const std::filesystem::path& path, FileKind kind) {
  Result<std::string> text = read_file(path, kind);
  if (!text.ok()) return std::move(text).error().context("reading " + path.string());
  if (!is_valid_utf8(*text))
    return Error::of(IoError(EILSEQ, "stream did not contain valid UTF-8")).context("reading " + path.string());
  return text;
}

Result<Json> read_config_toml(const std::string& source, std::string_view text, bool nonfinite_as_null) {
  Result<Json> table = read_toml_config(text, nonfinite_as_null);
  if (table.ok()) return table;
  std::string message = table.error().display_alternate();
  if (const auto* toml = table.error().find<TomlError>(); toml && toml->line())
    message = fmt::format("{} at line {}", toml->message(), *toml->line());
  return Error::msg(message).context(source + ": not valid TOML");
}

bool is_regular_file_entry(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string import_layer_name(std::string_view source, std::string_view default_word) {
  std::optional<std::string> last = last_component(source);
  std::string stem = last ? file_stem(*last) : std::string(default_word);
  return std::string(kImportedPrefix) + slugify(lossy_utf8(stem), '.');
}

std::string import_output_path(std::string_view prefix, std::string_view layer_name) {
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  while (layer_name.starts_with(kImportedPrefix)) layer_name.remove_prefix(kImportedPrefix.size());
  return fmt::format("{}/{}.toml", prefix, layer_name);
}

Status check_import_prefix(std::string_view prefix) {
  bool escapes = prefix.empty() || prefix.front() == '/' || prefix.find('\\') != std::string_view::npos;
  for (size_t begin = 0; !escapes && begin <= prefix.size();) {
    size_t end = prefix.find('/', begin);
    if (end == std::string_view::npos) end = prefix.size();
    escapes = prefix.substr(begin, end - begin) == "..";
    begin = end + 1;
  }
  if (!escapes) return ok_status();
  return usage_error(
      fmt::format("--prefix {} is not a directory inside the working copy; give a relative path without \"..\"",
                  qm::quoted(prefix)));
}

Json import_layer_document(const std::string& layer_name, const std::string& source, const ImportOptions& options,
                           std::string_view agent_kind, Json selector, std::optional<Json> tags, Json instances) {
  Json spec = Json::object();
  spec["precedence"] = options.precedence;
  spec["agentKind"] = std::string(agent_kind);
  spec["selector"] = std::move(selector);
  if (tags) spec["tags"] = std::move(*tags);
  spec["instances"] = std::move(instances);
  Json document = Json::object();
  document["apiVersion"] = "v1alpha1";
  document["kind"] = "Layer";
  document["metadata"] = {
      {"name", layer_name}, {"owner", options.owner}, {"description", fmt::format("Imported from {}", source)}};
  document["spec"] = std::move(spec);
  return document;
}

std::string import_document_content(const ImportOptions& options, const std::string& path, std::string plain_text,
                                    std::vector<std::string>& warnings) {
  auto checked = options.check(path, plain_text);
  if (auto* canonical = std::get_if<std::string>(&checked)) return std::move(*canonical);
  for (const Diagnostic& diagnostic : std::get<std::vector<Diagnostic>>(checked))
    warnings.push_back(fmt::format("{}: {}", diagnostic.path.value_or(""), diagnostic.message));
  return plain_text;
}

Result<ImportedFile> finish_imported_file(std::string source, const std::string& layer_name, const Json& document,
                                          std::vector<std::string> warnings, const ImportOptions& options) {
  QM_TRY(check_toml_representable(document));
  ImportedFile file;
  file.path = import_output_path(options.prefix, layer_name);
  const Json* spec = json_member(document, "spec");
  const Json* instances = spec ? json_member(*spec, "instances") : nullptr;
  if (instances != nullptr) {
    for (const auto& [key, instance] : instances->items()) file.instances.push_back(key);
    if (auto warning = credential_warning(*instances)) warnings.push_back(std::move(*warning));
  }
  file.content = import_document_content(options, file.path, write_plain_toml(document), warnings);
  file.source = std::move(source);
  file.warnings = std::move(warnings);
  return file;
}

void make_import_paths_unique(std::vector<ImportedFile>& files) {
  for (size_t i = 1; i < files.size(); ++i) {
    std::string& path = files[i].path;
    for (size_t j = 0; j < i;) {
      if (files[j].path != path) {
        ++j;
        continue;
      }
      // The suffix of the file name, never a ".toml" inside the prefix.
      size_t suffix = path.rfind(".toml");
      if (suffix == std::string::npos) suffix = path.size();
      path.replace(suffix, 5, "-2.toml");
      j = 0;
    }
  }
}

Status check_imported_text(const std::vector<ImportedFile>& files) {
  for (const ImportedFile& file : files) {
    if (is_valid_utf8(file.content) && is_valid_utf8(file.path)) continue;
    size_t line = 1;
    for (size_t i = 0; i < file.content.size();) {
      Utf8Char u = decode_utf8(file.content, i);
      if (u.length == 1 && static_cast<unsigned char>(file.content[i]) >= 0x80) break;
      if (file.content[i] == '\n') ++line;
      i += u.length;
    }
    return Error::msg(fmt::format("{}: the converted document {} is not valid UTF-8 (line {})", file.source,
                                  lossy_utf8(file.path), line));
  }
  return ok_status();
}

Json import_results_to_value(const std::vector<ImportedFile>& files) {
  Json items = Json::array();
  for (const ImportedFile& file : files) {
    items.push_back(
        {{"source", file.source}, {"path", file.path}, {"instances", file.instances}, {"warnings", file.warnings}});
  }
  return items;
}

std::optional<std::string> credential_warning(const Json& instances) {
  std::vector<std::string> found;
  if (instances.is_object()) {
    for (const auto& [key, instance] : instances.items())
      if (const Json* options = json_member(instance, "options")) collect_credentials(*options, key, found);
  }
  if (found.empty()) return std::nullopt;
  std::string keys;
  for (const auto& key : found) keys += (keys.empty() ? "" : ", ") + key;
  return fmt::format("credentials copied in the clear (move them to secrets before submitting): {}", keys);
}

}  // namespace qm
