#include "qm-commands/cmds/dispatch.h"

#include <map>
#include <utility>

#include <fmt/format.h>

#include "qm-commands/command_table.h"

namespace qm {
namespace {

// Bodies put in place by tests, by command path.
std::map<std::string, CommandBody, std::less<>>& test_bodies() {
  static std::map<std::string, CommandBody, std::less<>> bodies;
  return bodies;
}

}  // namespace

Result<uint8_t> dispatch_command(CliCommand command, CommandContext& ctx) {
  const CommandRow* row = row_of(command);
  if (!row) return Error::msg("the command has no row in the command table");
  auto& injected = test_bodies();
  if (auto it = injected.find(row->path); it != injected.end() && it->second) return it->second(command, ctx);
  return row->run(command, ctx);
}

std::string command_display_name(const CliCommand& command) {
  const CommandRow* row = row_of(command);
  return row ? std::string(row->path) : std::string();
}

Result<std::vector<LabelChange>> parse_label_changes(const std::vector<std::string>& labels) {
  std::vector<LabelChange> changes;
  changes.reserve(labels.size());
  for (const auto& text : labels) {
    if (auto eq = text.find('='); eq != std::string::npos) {
      changes.push_back({text.substr(0, eq), text.substr(eq + 1)});
    } else if (!text.empty() && text.back() == '-') {
      changes.push_back({text.substr(0, text.size() - 1), std::nullopt});
    } else {
      return usage_error(fmt::format("expected KEY=VALUE or KEY-, got {}", text));
    }
  }
  return changes;
}

ScopedCommandBody::ScopedCommandBody(std::string path, CommandBody body)
    : path_(std::move(path)), previous_(std::exchange(test_bodies()[path_], std::move(body))) {}

ScopedCommandBody::~ScopedCommandBody() { test_bodies()[path_] = std::move(previous_); }

}  // namespace qm
