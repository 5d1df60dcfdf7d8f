// Writes the C++ source of the registry documents `quillctl commands --json`
// prints, from the command table the program is built with:
//
//   quillctl-registry-gen OUT.cpp
//
// The program then answers `commands --json` with these texts instead of
// building its whole command tree at start-up.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "qm-commands/registry.h"

namespace {

// A raw string literal of `text`; its delimiter cannot occur in the JSON,
// whose every ')' inside a string is followed by something else than `qm_"`.
bool append_literal(std::string& out, std::string_view name, std::string_view text) {
  constexpr std::string_view kDelimiter = "qm_";
  if (text.find(std::string(")") + std::string(kDelimiter) + "\"") != std::string_view::npos) return false;
  out += "constexpr std::string_view ";
  out += name;
  out += " = R\"qm_(";
  out += text;
  out += ")qm_\";\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quillctl-registry-gen OUT.cpp\n", stderr);
    return 2;
  }
  auto full = qm::registry_document_text(false);
  auto assistant = qm::registry_document_text(true);
  if (!full.ok() || !assistant.ok()) {
    std::fprintf(stderr, "quillctl-registry-gen: %s\n",
                 (full.ok() ? assistant.error() : full.error()).display().c_str());
    return 1;
  }
  std::string out =
      "// Written by quillctl-registry-gen from the command table at build time.\n"
      "#include \"quillctl/registry_document.h\"\n\n"
      "namespace qm {\nnamespace {\n\n";
  if (!append_literal(out, "kRegistry", *full) || !append_literal(out, "kAssistantRegistry", *assistant)) {
    std::fputs("quillctl-registry-gen: the registry holds the literal's delimiter\n", stderr);
    return 1;
  }
  out +=
      "\n}  // namespace\n\n"
      "std::string_view prebuilt_registry_document(bool assistant) {\n"
      "  return assistant ? kAssistantRegistry : kRegistry;\n"
      "}\n\n"
      "}  // namespace qm\n";
  // Written beside and renamed, so a failed run leaves no half file for the
  // build to compile.
  const std::string path = argv[1];
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out;
    if (!file.flush()) {
      std::fprintf(stderr, "quillctl-registry-gen: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "quillctl-registry-gen: cannot rename %s\n", temporary.c_str());
    return 1;
  }
  return 0;
}
