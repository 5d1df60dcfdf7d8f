// Bodies of `import telegraf` and `import vector`: existing agent
// configurations become Layer files of the working copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-import/frame.h"

namespace qm {

// The largest `--precedence`: a layer's precedence is a signed 64-bit
// integer, so anything above cannot be written to a layer file.
inline constexpr uint64_t kMaxImportPrecedence = 9223372036854775807ULL;

// The options of both importers: the source (`dir` of telegraf, `path` of
// vector), then the layer options. Their arguments are bound to these
// fields in the family's table (import_commands.cpp).
struct ImportArgs {
  std::filesystem::path source{};
  std::string owner{};
  std::optional<std::string> selector{};
  uint64_t precedence = 0;
  std::string prefix{};
  bool operator==(const ImportArgs&) const = default;
};

Status run_import_telegraf(const ImportArgs& args, CommandContext& ctx);
Status run_import_vector(const ImportArgs& args, CommandContext& ctx);

// Writes every file under the working-copy root, then prints one summary
// line per file (or {"items": [...]} with --output json). Every path is
// checked before the first write, so a link or a file in the way of one
// file leaves all of them unwritten.
// Writes the files into the working copy at `root` as one change.
Status write_imported_files(const std::filesystem::path& root, const std::vector<ImportedFile>& files);

Status write_import_results(CommandContext& ctx, const std::filesystem::path& root,
                            const std::vector<ImportedFile>& files);

}  // namespace qm
