// Telegraf configurations into Layer documents: one Layer per configuration
// file (a telegraf.conf, or a directory's *.conf files and those of its
// telegraf.d), each plugin table one instance, [agent] the instance
// settings.agent and [global_tags] the layer's tags.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "qm-core/result.h"
#include "qm-import/frame.h"

namespace qm {

// Every configuration under the input path, converted in the byte order of
// their source names, output paths made unique; or the first error, before
// anything is written.
Result<std::vector<ImportedFile>> import_telegraf_configs(const std::filesystem::path& input,
                                                          const ImportOptions& options);

// One configuration text under its source name.
Result<ImportedFile> convert_telegraf_config(const std::string& source, std::string_view text,
                                             const ImportOptions& options);

}  // namespace qm
