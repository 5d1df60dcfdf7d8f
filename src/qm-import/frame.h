// The frame both configuration importers share: the options they receive,
// the record of one output file, and the rules for the layer name, the
// output path, the document text and unique paths within one import. The
// importers build every document in memory; writing is the command's step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qm-core/diagnostic.h"
#include "qm-core/json.h"
#include "qm-core/read_limits.h"
#include "qm-core/result.h"

namespace qm {

// The local check of one spec file: the canonical text of the document, or
// what the check found, in its order.
using SpecTextCheck =
    std::function<std::variant<std::string, std::vector<Diagnostic>>(const std::string& path, const std::string& text)>;

// The working copy's check of one spec file (canonical_spec_text).
SpecTextCheck working_copy_spec_check();

struct ImportOptions {
  std::string owner = "admins";
  std::string prefix = "layers/imported";
  std::optional<Json> selector;  // table form (matchLabels, matchExpressions)
  std::uint64_t precedence = 400;
  SpecTextCheck check = working_copy_spec_check();
};

// One output file of an import.
struct ImportedFile {
  std::string source;                  // the name the configuration was read under
  std::string path;                    // spec path relative to the working-copy root
  std::string content;                 // the Layer document text
  std::vector<std::string> instances;  // keys of spec.instances, byte order
  std::vector<std::string> warnings;   // in the order found

  bool operator==(const ImportedFile&) const = default;
};

// Lower-cases the text (full Unicode mapping), keeps a-z, 0-9 and `extra`,
// turns every other run into one '-', and trims '-' at both ends.
std::string slugify(std::string_view text, char extra);

// The last component of a '/'-separated name, ignoring trailing '/'; none
// for an empty name, "." or "..".
std::optional<std::string> last_component(std::string_view name);
// A file name without its final extension; a name whose only dot is its
// first character stays whole ("a.b.conf" gives "a.b", ".conf" stays).
std::string file_stem(std::string_view file_name);
// The text after the last '.', or none when there is no dot or the only dot
// leads the name ("a.b.yaml": "yaml"; ".yaml": none; "a.": "").
std::optional<std::string> file_extension(std::string_view file_name);

// The whole file as UTF-8 text; "reading {path}" over the system error,
// also for a file that is not valid UTF-8.
Result<std::string> read_config_text(const std::filesystem::path& path, FileKind kind);
// A configuration text read as TOML (date-times as marker objects); a fault
// is "{source}: not valid TOML" over the reader's message and line.
Result<Json> read_config_toml(const std::string& source, std::string_view text, bool nonfinite_as_null);
// Whether the path names a regular file, links followed; false when its
// metadata cannot be read.
bool is_regular_file_entry(const std::filesystem::path& path);

// "imported-{slug of the stem of the source}", the default word standing in
// for a source without a last component.
std::string import_layer_name(std::string_view source, std::string_view default_word);
// "{prefix without trailing '/'}/{name without leading "imported-"}.toml".
std::string import_output_path(std::string_view prefix, std::string_view layer_name);
// Refuses an empty or absolute prefix and one with a ".." segment: the files
// would land outside the working copy. A usage error.
Status check_import_prefix(std::string_view prefix);

// The Layer document of one imported file, before its TOML form is made.
Json import_layer_document(const std::string& layer_name, const std::string& source, const ImportOptions& options,
                           std::string_view agent_kind, Json selector, std::optional<Json> tags, Json instances);

// The text to write for a document: the check's canonical text, or else the
// plain text, with one "{key path}: {message}" warning per finding.
std::string import_document_content(const ImportOptions& options, const std::string& path, std::string plain_text,
                                    std::vector<std::string>& warnings);

// The output file of one converted configuration: the document (every value
// with a TOML form, else "not representable as TOML") written as TOML, its
// path, the check's canonical text or findings, and the instance keys.
// `warnings` are the converter's own, in the order found.
Result<ImportedFile> finish_imported_file(std::string source, const std::string& layer_name, const Json& document,
                                          std::vector<std::string> warnings, const ImportOptions& options);

// While a file's path equals an earlier file's, its ".toml" suffix becomes
// "-2.toml", and the comparison starts again from the first file.
void make_import_paths_unique(std::vector<ImportedFile>& files);

// Refuses the import when a file it would write is not UTF-8 (the working
// copy holds UTF-8 text only): "{source}: the converted document {path} is
// not valid UTF-8 (line {})". Checked before the first file is written.
Status check_imported_text(const std::vector<ImportedFile>& files);

// One JSON object per file: source, path, instances, warnings.
Json import_results_to_value(const std::vector<ImportedFile>& files);

// One warning naming the option keys of the instances that hold credentials
// in the clear (a password, a token, a key), or none. Values that only name
// an environment variable ("${TOKEN}", "$TOKEN") are not counted.
std::optional<std::string> credential_warning(const Json& instances);

}  // namespace qm
