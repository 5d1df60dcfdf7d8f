#include "qm-journey/script_tokens.h"

#include <algorithm>
#include <array>

#include "qm-core/text.h"
#include "qm-core/unicode.h"

namespace qm {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_decimal_digit(char32_t c) { return c >= '0' && c <= '9'; }

// An ASCII letter or digit, an Alphabetic character, or a number (Nd, Nl, No).
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_decimal_digit(c);
  return is_unicode_alphabetic(c) || is_unicode_numeric(c);
}

bool is_identifier_start(char32_t c) {
  return is_ascii_letter(c) || c == '$' || c == '_' || (c >= 0xAA && is_unicode_alphabetic(c));
}

bool is_identifier_part(char32_t c) { return is_alphanumeric(c) || c == '_' || c == '$'; }

// Keywords after which a '/' starts a regular expression, not a division.
bool is_regex_keyword(const std::string& text) {
  static constexpr std::array<std::string_view, 11> kKeywords = {"do",   "in",    "of",     "new",    "case",  "else",
                                                                 "void", "throw", "return", "typeof", "delete"};
  return std::find(kKeywords.begin(), kKeywords.end(), text) != kKeywords.end();
}

void append_char(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else {
    append_utf8(text, c);
  }
}

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view script) {
    chars_.reserve(script.size());
    for (size_t pos = 0; pos < script.size();) {
      const auto byte = static_cast<unsigned char>(script[pos]);
      if (byte < 0x80) {  // most scripts are ASCII: no decoding needed
        chars_.push_back(byte);
        ++pos;
        continue;
      }
      Utf8Char ch = decode_utf8(script, pos);
      chars_.push_back(ch.value);
      pos += ch.length;
    }
    // About one token for every six characters of generated scripts.
    tokens_.reserve(chars_.size() / 6);
  }

  std::variant<std::vector<ScriptToken>, TokenizeError> run() {
    while (pos_ < chars_.size()) {
      if (!step()) return std::move(*error_);
    }
    return std::move(tokens_);
  }

 private:
  char32_t at(size_t i) const { return i < chars_.size() ? chars_[i] : U'\0'; }
  bool has(size_t i) const { return i < chars_.size(); }

  void emit(ScriptTokenKind kind, std::string text, uint32_t line) {
    tokens_.push_back(ScriptToken{kind, std::move(text), line});
  }
  void emit_punct(char32_t c) {
    std::string text;
    append_char(text, c);
    emit(ScriptTokenKind::Punct, std::move(text), line_);
  }
  bool fail(uint32_t line, const char* message) {
    error_ = TokenizeError{line, message};
    return false;
  }

  bool regex_may_start() const {
    if (tokens_.empty()) return true;
    const ScriptToken& prev = tokens_.back();
    if (prev.kind == ScriptTokenKind::Punct) return prev.text != ")" && prev.text != "]" && prev.text != "}";
    if (prev.kind == ScriptTokenKind::Ident) return is_regex_keyword(prev.text);
    return false;
  }

  // One token (or white space, or a comment) at pos_; false on an error.
  bool step() {
    const char32_t c = chars_[pos_];
    if (c == '\n') {
      ++line_;
      ++pos_;
      return true;
    }
    if (c < 0x80 ? (c == ' ' || (c >= '\t' && c <= '\r')) : is_unicode_white_space(c)) {
      ++pos_;
      return true;
    }
    if (c == '"' || c == '\'') return string_literal(c);
    if (c == '/' && at(pos_ + 1) == '*') {
      block_comment();
      return true;
    }
    if (c == '/' && at(pos_ + 1) == '/') {
      while (has(pos_) && chars_[pos_] != '\n') ++pos_;
      return true;
    }
    if (c == '/') {
      if (regex_may_start()) return regex_literal();
      emit_punct(c);
      ++pos_;
      return true;
    }
    if (c == '`') {
      ++pos_;
      return template_piece(line_);
    }
    if (c == '}' && !substitutions_.empty() && substitutions_.back() == depth_) {
      substitutions_.pop_back();
      ++pos_;
      return template_piece(line_);
    }
    if (is_identifier_start(c)) {
      std::string text;
      while (has(pos_) && is_identifier_part(chars_[pos_])) append_char(text, chars_[pos_++]);
      emit(ScriptTokenKind::Ident, std::move(text), line_);
      return true;
    }
    if (is_decimal_digit(c) || (c == '.' && has(pos_ + 1) && is_decimal_digit(chars_[pos_ + 1]))) {
      while (has(pos_) && (is_alphanumeric(chars_[pos_]) || chars_[pos_] == '_' || chars_[pos_] == '.')) ++pos_;
      emit(ScriptTokenKind::Other, "", line_);
      return true;
    }
    if (c == '?' && at(pos_ + 1) == '.' && !(has(pos_ + 2) && is_decimal_digit(chars_[pos_ + 2]))) {
      emit(ScriptTokenKind::Punct, "?.", line_);
      pos_ += 2;
      return true;
    }
    if (c == '{') {
      ++depth_;
    } else if (c == '}' && depth_ > 0) {
      --depth_;
    }
    emit_punct(c);
    ++pos_;
    return true;
  }

  bool string_literal(char32_t quote) {
    const uint32_t token_line = line_;
    uint32_t running = line_;
    std::string value;
    ++pos_;
    while (has(pos_)) {
      const char32_t ch = chars_[pos_];
      if (ch == quote) {
        ++pos_;
        break;
      }
      if (ch == '\n') return fail(running, "unterminated string");
      if (ch == '\\') {
        if (!has(pos_ + 1)) {
          value += '\\';
          ++pos_;
          continue;
        }
        const char32_t next = chars_[pos_ + 1];
        pos_ += 2;
        if (next == '\n') {
          ++running;
        } else if (next == 'n') {
          value += '\n';
        } else if (next == 't') {
          value += '\t';
        } else {
          append_char(value, next);
        }
        continue;
      }
      append_char(value, ch);
      ++pos_;
    }
    emit(ScriptTokenKind::Str, std::move(value), token_line);
    line_ = running;
    return true;
  }

  void block_comment() {
    pos_ += 2;
    while (has(pos_)) {
      if (chars_[pos_] == '*' && at(pos_ + 1) == '/') {
        pos_ += 2;
        return;
      }
      if (chars_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }

  bool regex_literal() {
    ++pos_;
    bool in_class = false;
    while (has(pos_)) {
      const char32_t ch = chars_[pos_];
      if (ch == '\\') {
        // The escaped character is skipped, but a line feed still counts:
        // later tokens keep their true lines.
        if (at(pos_ + 1) == '\n') ++line_;
        pos_ += 2;
        continue;
      }
      if (ch == '\n') return fail(line_, "unterminated regular expression");
      ++pos_;
      if (ch == '[') {
        in_class = true;
      } else if (ch == ']') {
        in_class = false;
      } else if (ch == '/' && !in_class) {
        while (has(pos_) && is_alphanumeric(chars_[pos_])) ++pos_;
        break;
      }
    }
    pos_ = std::min(pos_, chars_.size());
    emit(ScriptTokenKind::Other, "", line_);
    return true;
  }

  // The rest of a template piece from pos_ (after the backtick or the '}'
  // closing a substitution), up to its closing backtick or the next "${".
  bool template_piece(uint32_t piece_line) {
    uint32_t running = piece_line;
    while (has(pos_)) {
      const char32_t ch = chars_[pos_];
      if (ch == '\n') {
        ++running;
        ++pos_;
      } else if (ch == '\\') {
        if (at(pos_ + 1) == '\n') ++running;
        pos_ += 2;
      } else if (ch == '$' && at(pos_ + 1) == '{') {
        substitutions_.push_back(depth_);
        emit(ScriptTokenKind::Other, "", piece_line);
        line_ = running;
        pos_ += 2;
        return true;
      } else if (ch == '`') {
        emit(ScriptTokenKind::Other, "", piece_line);
        line_ = running;
        ++pos_;
        return true;
      } else {
        ++pos_;
      }
    }
    return fail(piece_line, "unterminated template literal");
  }

  std::vector<char32_t> chars_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  size_t depth_ = 0;
  std::vector<size_t> substitutions_;  // brace depth at each open "${"
  std::vector<ScriptToken> tokens_;
  std::optional<TokenizeError> error_;
};

}  // namespace

std::variant<std::vector<ScriptToken>, TokenizeError> tokenize_journey_script(std::string_view script) {
  return Tokenizer(script).run();
}

}  // namespace qm
