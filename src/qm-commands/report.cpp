#include "qm-commands/report.h"

#include <array>

#include "qm-commands/api_error.h"
#include "qm-commands/diagnostics.h"
#include "qm-commands/output.h"

namespace qm {

uint8_t exit_code_for_error(const Error& error) {
  if (error.is<UsageError>()) return 2;
  if (const ApiError* api = find_api_error(error)) {
    // Statuses 409 to 422: conflicts and failed preconditions or validation give 3.
    constexpr std::array<uint8_t, 14> kByStatus = {3, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3};
    auto d = static_cast<uint16_t>(api->status - 409);
    return d < kByStatus.size() ? kByStatus[d] : 1;
  }
  return 1;
}

void report_error(Writer& err, const Error& error) {
  (void)err.write_all("error: " + terminal_safe_text(error.display_alternate()) + "\n");
}

void report_command_error(CommandContext& ctx, const Error& error) {
  const ApiError* api = find_api_error(error);
  if (!api) {
    print_err_line(ctx, "error: " + error.display_alternate());
    return;
  }
  if (ctx.json) (void)print_json(ctx, api->body);
  print_err_line(ctx, "error: " + format_api_error(*api));
  for (const auto& d : api->diagnostics) print_err_line(ctx, "  " + format_diagnostic(d));
}

}  // namespace qm
