#include "qm-commands/cmds/dispatch.h"

#include <array>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "qm-commands/cmds/commands.h"

namespace qm {
namespace {

using BodyFn = Result<uint8_t> (*)(CliCommand& command, CommandContext& ctx);

Result<uint8_t> run_own_command(CliCommand&, CommandContext&) {
  return usage_error("login and context are commands of quillctl itself");
}

Result<uint8_t> run_not_built(CliCommand& command, CommandContext&) {
  return Error::msg(fmt::format("the `{}` command is not available in this build", command_display_name(command)));
}

// The labels of `host label` are checked before anything else of the command.
Result<uint8_t> run_host(CliCommand& command, CommandContext& ctx) {
  if (const auto* label = std::get_if<host_cmd::Label>(&std::get<cli::Host>(command).command)) {
    QM_TRY(parse_label_changes(label->labels));
  }
  return run_not_built(command, ctx);
}

// A body `Status run_x(const XArgs&, CommandContext&)` over the alternative's
// `args`; a command that completes exits 0.
template <class Alternative, auto Run>
Result<uint8_t> run_with_args(CliCommand& command, CommandContext& ctx) {
  QM_TRY(Run(std::get<Alternative>(command).args, ctx));
  return uint8_t{0};
}

struct BodyRow {
  size_t index;
  BodyFn run;
};

// Every command whose body this build holds; the others fail naming themselves.
constexpr BodyRow kBodies[] = {
    {command_index<cli::Login>(), run_own_command},
    {command_index<cli::Context>(), run_own_command},
    {command_index<cli::Commands>(), run_with_args<cli::Commands, run_commands>},
    {command_index<cli::Host>(), run_host},
};

constexpr std::array<BodyFn, std::variant_size_v<CliCommand>> make_body_table() {
  std::array<BodyFn, std::variant_size_v<CliCommand>> table{};
  for (auto& slot : table) slot = run_not_built;
  for (const auto& row : kBodies) table[row.index] = row.run;
  return table;
}

constexpr auto kBodyTable = make_body_table();

// Bodies put in place by tests, by command index.
std::array<CommandBody, std::variant_size_v<CliCommand>>& test_bodies() {
  static std::array<CommandBody, std::variant_size_v<CliCommand>> bodies;
  return bodies;
}

template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

}  // namespace

Result<uint8_t> dispatch_command(CliCommand command, CommandContext& ctx) {
  const size_t index = command.index();
  if (const CommandBody& injected = test_bodies()[index]) return injected(command, ctx);
  return kBodyTable[index](command, ctx);
}

std::string command_display_name(const CliCommand& command) {
  // The definition holds the names; its top-level commands follow the order
  // of the variant, and a group's subcommands the order of its own variant.
  const Command root = cli_command();
  const Command& top = *root.subcommands().at(command.index());
  std::string name = top.name();
  std::visit(
      [&](const auto& alternative) {
        if constexpr (requires { alternative.command; }) {
          using Sub = std::decay_t<decltype(alternative.command)>;
          if constexpr (IsVariant<Sub>::value) {
            const auto& subs = top.subcommands();
            if (subs.size() == std::variant_size_v<Sub>) name += " " + subs[alternative.command.index()]->name();
          }
        }
      },
      command);
  return name;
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

ScopedCommandBody::ScopedCommandBody(size_t index, CommandBody body)
    : index_(index), previous_(std::exchange(test_bodies().at(index), std::move(body))) {}

ScopedCommandBody::~ScopedCommandBody() { test_bodies()[index_] = std::move(previous_); }

}  // namespace qm
