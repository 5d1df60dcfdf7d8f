// Vector configurations into Layer documents: one configuration file, or a
// configuration directory whose top-level files are read one by one and
// whose sources/, transforms/, sinks/ and enrichment_tables/ folders (one
// component per file) are joined into one more configuration.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-import/frame.h"

namespace qm {

// Every configuration under the input path, converted, output paths made
// unique; or the first error, before anything is written.
Result<std::vector<ImportedFile>> import_vector_configs(const std::filesystem::path& input,
                                                        const ImportOptions& options);

// One configuration text as a table, in the format its source name's
// extension gives: toml, json, or else YAML.
Result<Json> read_vector_config(const std::string& source, std::string_view text);

// A regular file (links followed) whose extension is yml, yaml, toml or json,
// compared case-sensitively.
bool is_vector_config_file(const std::filesystem::path& path);

// The value without nulls: null members and elements removed at every depth.
Json strip_nulls(Json value);

// One configuration (a table) under its source name as a Layer.
Result<ImportedFile> convert_vector_config(const std::string& source, Json config, const ImportOptions& options);

}  // namespace qm
