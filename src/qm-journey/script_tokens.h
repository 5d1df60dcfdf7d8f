// The light token stream the journey-script lint reads. It is no JavaScript
// parser: it knows strings, comments, regular expressions, template literals
// and identifiers well enough to find the names a script uses, and keeps the
// line each token starts on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm {

enum class ScriptTokenKind {
  Ident,  // an identifier or keyword
  Punct,  // one punctuation character, or "?."
  Str,    // a quoted string literal, text = its decoded value
  Other,  // a number, a regular expression or a template piece; no text
};

struct ScriptToken {
  ScriptTokenKind kind;
  std::string text;  // empty for Other
  uint32_t line;     // 1-based line the token starts on

  // Kind and text; the line is not compared.
  bool operator==(const ScriptToken& other) const { return kind == other.kind && text == other.text; }
};

struct TokenizeError {
  uint32_t line;
  std::string message;  // "unterminated string", "... template literal", "... regular expression"
};

// The tokens of a script, or the first literal that does not end. Only the
// line feed counts lines; a carriage return is white space.
std::variant<std::vector<ScriptToken>, TokenizeError> tokenize_journey_script(std::string_view script);

}  // namespace qm
