// Bodies of `import telegraf` and `import vector`: existing agent
// configurations become Layer files of the working copy.
#pragma once

#include <filesystem>
#include <vector>

#include "qm-commands/cmds/tools_args.h"
#include "qm-commands/context.h"
#include "qm-core/result.h"
#include "qm-import/frame.h"

namespace qm {

Status run_import_telegraf(const ImportTelegrafArgs& args, CommandContext& ctx);
Status run_import_vector(const ImportVectorArgs& args, CommandContext& ctx);

// Writes every file under the working-copy root, then prints one summary
// line per file (or {"items": [...]} with --output json). Every path is
// checked before the first write, so a link or a file in the way of one
// file leaves all of them unwritten.
// Writes the files into the working copy at `root` as one change.
Status write_imported_files(const std::filesystem::path& root, const std::vector<ImportedFile>& files);

Status write_import_results(CommandContext& ctx, const std::filesystem::path& root,
                            const std::vector<ImportedFile>& files);

}  // namespace qm
