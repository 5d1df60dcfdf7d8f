#include "qm-mib/tokenizer.h"

#include "qm-core/text.h"
#include "qm-core/unicode.h"

namespace qm {
namespace {

bool is_ascii_alnum(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

bool is_symbol_char(unsigned char b) {
  switch (b) {
    case '(':
    case ')':
    case ',':
    case ';':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
      return true;
    default:
      return false;
  }
}

// Whether the character at `pos` may start or continue a word (hyphens are
// handled by the caller); `length` receives its byte count.
bool is_word_char(std::string_view text, size_t pos, size_t& length) {
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    length = 1;
    return is_ascii_alnum(b) || b == '_';
  }
  Utf8Char ch = decode_utf8(text, pos);
  length = ch.length;
  return is_unicode_alphabetic(ch.value) || is_unicode_numeric(ch.value);
}

// Byte count of the white space at `pos`, 0 when there is none there.
size_t white_space_length(std::string_view text, size_t pos) {
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  Utf8Char ch = decode_utf8(text, pos);
  return is_unicode_white_space(ch.value) ? ch.length : 0;
}

// Byte count of the character at `pos` (one for an ill-formed byte).
size_t char_length(std::string_view text, size_t pos) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
  return decode_utf8(text, pos).length;
}

// The end of a comment whose opening "--" ends at `pos`: after the next line
// feed or the next "--", whichever comes first, or the end of the text.
size_t comment_end(std::string_view text, size_t pos) {
  for (; pos < text.size(); ++pos) {
    if (text[pos] == '\n') return pos + 1;
    if (text[pos] == '-' && pos + 1 < text.size() && text[pos + 1] == '-') return pos + 2;
  }
  return text.size();
}

}  // namespace

std::vector<MibToken> tokenize_mib(std::string_view text) {
  std::vector<MibToken> tokens;
  tokens.reserve(text.size() / 6);
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    const char c = text[pos];
    if (size_t ws = white_space_length(text, pos)) {
      pos += ws;
      continue;
    }
    if (c == '"') {
      size_t close = text.find('"', pos + 1);
      if (close == std::string_view::npos) close = n;
      tokens.push_back({MibTokenKind::Text, std::string(text.substr(pos + 1, close - pos - 1))});
      pos = close < n ? close + 1 : n;
      continue;
    }
    if (c == '\'') {
      size_t close = text.find('\'', pos + 1);
      tokens.push_back({MibTokenKind::Word, "''"});
      if (close == std::string_view::npos) break;
      // The radix letter after the closing apostrophe goes with it, whatever
      // character it is.
      pos = close + 1;
      if (pos < n) pos += char_length(text, pos);
      continue;
    }
    if (c == '-' && pos + 1 < n && text[pos + 1] == '-') {
      pos = comment_end(text, pos + 2);
      continue;
    }
    if (c == '.' && pos + 1 < n && text[pos + 1] == '.') {
      tokens.push_back({MibTokenKind::Symbol, ".."});
      pos += 2;
      continue;
    }
    if (c == ':' && text.substr(pos, 3) == "::=") {
      tokens.push_back({MibTokenKind::Symbol, "::="});
      pos += 3;
      continue;
    }
    if (is_symbol_char(static_cast<unsigned char>(c))) {
      tokens.push_back({MibTokenKind::Symbol, std::string(1, c)});
      ++pos;
      continue;
    }
    size_t length = 0;
    if (is_word_char(text, pos, length)) {
      size_t end = pos + length;
      while (end < n) {
        if (text[end] == '-') {
          // A hyphen belongs to the word unless a second one opens a comment.
          if (end + 1 < n && text[end + 1] == '-') break;
          ++end;
          continue;
        }
        if (!is_word_char(text, end, length)) break;
        end += length;
      }
      tokens.push_back({MibTokenKind::Word, std::string(text.substr(pos, end - pos))});
      pos = end;
      continue;
    }
    pos += char_length(text, pos);
  }
  return tokens;
}

}  // namespace qm
