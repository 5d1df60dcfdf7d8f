#include "qm-commands/command_inputs.h"

#include <fmt/format.h>

#include <cerrno>

#include "qm-core/file.h"
#include "qm-core/json_reader.h"
#include "qm-core/text.h"

namespace qm {

Error invalid_selector_error(std::string parser_message) {
  return usage_error(fmt::format("invalid selector: {}", parser_message));
}

Error key_value_error(std::string argument) { return usage_error(fmt::format("expected KEY=VALUE, got {}", argument)); }

Error io_error_with_path(const std::filesystem::path& path, const Error& io_error) {
  return Error::msg(fmt::format("{}: {}", path.string(), io_error.display_alternate()));
}

Error json_error_with_path(const std::filesystem::path& path, const Error& json_error) {
  return Error::msg(fmt::format("{}: {}", path.string(), json_error.display_alternate()));
}

Result<Selector> parse_selector_arg(std::string_view text) {
  auto selector = parse_selector(text);
  if (!selector.ok()) return invalid_selector_error(selector.error().display_alternate());
  return std::move(selector).value();
}

Result<std::map<std::string, std::string>> parse_key_value_pairs(const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> pairs;
  for (const std::string& argument : arguments) {
    size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) return key_value_error(argument);
    pairs.insert_or_assign(argument.substr(0, equals), argument.substr(equals + 1));
  }
  return pairs;
}

Result<std::string> read_text_file(const std::filesystem::path& path, FileKind kind) {
  auto content = read_file(path, kind);
  if (!content.ok()) return io_error_with_path(path, content.error());
  if (!is_valid_utf8(*content)) {
    return io_error_with_path(path, Error::of(IoError(EILSEQ, "stream did not contain valid UTF-8")));
  }
  return std::move(content).value();
}

Result<Json> read_json_file(const std::filesystem::path& path, FileKind kind) {
  QM_TRY_ASSIGN(std::string text, read_text_file(path, kind));
  auto value = parse_json(text);
  if (!value.ok()) return json_error_with_path(path, value.error());
  return std::move(value).value();
}

}  // namespace qm
