// The local check of one spec file, run without the service: the spec path
// rule, the document's structure, and the rules of names, owners, labels and
// each kind's body. An accepted file comes back with its canonical text.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qm-core/diagnostic.h"
#include "qm-core/json.h"
#include "qm-core/types.h"
#include "qm-spec/objects.h"

namespace qm {

// Longest spec path accepted, in bytes.
inline constexpr size_t kMaxSpecPathBytes = 1024;

// A relative '/'-separated path of 5 to 1024 bytes ending in ".toml", no
// empty segment, no segment beginning with '.', no control character and no
// backslash. Nothing is normalised: "./a.toml" and "a//b.toml" fail.
bool is_valid_spec_path(std::string_view path);

// The directory every document of the kind lives under ("layers/").
std::string_view spec_kind_directory(SpecKind kind);

struct CheckedSpecFile {
  std::string path;
  SpecObject object;
  std::string canonical;
};

// Findings of the check; never empty when returned. Every finding has level
// syntax and severity error, `file` the path as given.
using SpecDiagnostics = std::vector<Diagnostic>;

// The whole check: three fatal stages (path rule, TOML text, document
// structure) each give exactly one finding; after them every rule runs and
// two or more findings come sorted by message (stable).
std::variant<CheckedSpecFile, SpecDiagnostics> check_spec_file(std::string_view path, std::string_view text);

// The same check of a document already read into its value tree, as if
// from a text without comments: for a document the program has just built,
// whose text would read back as that very tree.
std::variant<CheckedSpecFile, SpecDiagnostics> check_spec_document(std::string_view path, const Json& document);

// check_spec_file keeping only the canonical text of an accepted file.
std::variant<std::string, SpecDiagnostics> canonical_spec_text(std::string_view path, std::string_view text);

// The instance-key rule of one key of a Layer or Bundle: none when it
// passes, else the message.
std::optional<std::string> check_instance_key(AgentKind kind, std::string_view key);
// Appends the findings of every instance of a Layer or Bundle.
void check_instance_keys(std::string_view path, AgentKind kind, const Instances& instances,
                         SpecDiagnostics& diagnostics);

}  // namespace qm
