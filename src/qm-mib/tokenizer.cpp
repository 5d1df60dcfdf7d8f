#include "qm-mib/tokenizer.h"

#include <array>

#include "qm-core/text.h"
#include "qm-core/unicode.h"

namespace qm {
namespace {

// ASCII character classes, looked up once per byte.
enum : unsigned char { kWordByte = 1, kSpaceByte = 2, kSymbolByte = 4 };

constexpr auto kAsciiClass = [] {
  std::array<unsigned char, 128> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kWordByte;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kWordByte;
  for (int c = '0'; c <= '9'; ++c) table[c] = kWordByte;
  table['_'] = kWordByte;
  for (int c = 0x09; c <= 0x0D; ++c) table[c] = kSpaceByte;
  table[' '] = kSpaceByte;
  for (unsigned char c : {'(', ')', ',', ';', '[', ']', '{', '}', '|'}) table[c] = kSymbolByte;
  return table;
}();

// Whether the non-ASCII character at `pos` continues a word; `length`
// receives its byte count.
bool is_word_char_at(std::string_view text, size_t pos, size_t& length) {
  Utf8Char ch = decode_utf8(text, pos);
  length = ch.length;
  return is_unicode_alphabetic(ch.value) || is_unicode_numeric(ch.value);
}

// Byte count of the character at `pos` (one for an ill-formed byte).
size_t char_length(std::string_view text, size_t pos) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
  return decode_utf8(text, pos).length;
}

// The end of a comment whose opening "--" ends at `pos`: after the next line
// feed or the next "--", whichever comes first, or the end of the text.
size_t comment_end(std::string_view text, size_t pos) {
  const char* data = text.data();
  const size_t n = text.size();
  while (pos < n) {
    const char c = data[pos];
    if (c == '\n') return pos + 1;
    if (c == '-' && pos + 1 < n && data[pos + 1] == '-') return pos + 2;
    ++pos;
  }
  return n;
}

// The end of the word that starts at `pos`: letters, digits, underscores and
// every hyphen that does not open a comment.
size_t word_end(std::string_view text, size_t pos) {
  const char* data = text.data();
  const size_t n = text.size();
  while (pos < n) {
    auto b = static_cast<unsigned char>(data[pos]);
    if (b < 0x80) {
      if (kAsciiClass[b] & kWordByte) {
        ++pos;
      } else if (b == '-' && !(pos + 1 < n && data[pos + 1] == '-')) {
        ++pos;
      } else {
        break;
      }
      continue;
    }
    size_t length = 0;
    if (!is_word_char_at(text, pos, length)) break;
    pos += length;
  }
  return pos;
}

}  // namespace

std::vector<MibToken> tokenize_mib(std::string_view text) {
  std::vector<MibToken> tokens;
  tokens.reserve(text.size() / 16);
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    const char c = text[pos];
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      Utf8Char ch = decode_utf8(text, pos);
      if (is_unicode_white_space(ch.value)) {
        pos += ch.length;
      } else if (is_unicode_alphabetic(ch.value) || is_unicode_numeric(ch.value)) {
        size_t end = word_end(text, pos + ch.length);
        tokens.push_back({MibTokenKind::Word, text.substr(pos, end - pos)});
        pos = end;
      } else {
        pos += ch.length;
      }
      continue;
    }
    const unsigned char cls = kAsciiClass[b];
    if (cls & kSpaceByte) {
      ++pos;
      continue;
    }
    if (cls & kWordByte) {
      size_t end = word_end(text, pos + 1);
      tokens.push_back({MibTokenKind::Word, text.substr(pos, end - pos)});
      pos = end;
      continue;
    }
    if (cls & kSymbolByte) {
      tokens.push_back({MibTokenKind::Symbol, text.substr(pos, 1)});
      ++pos;
      continue;
    }
    switch (c) {
      case '"': {
        size_t close = text.find('"', pos + 1);
        if (close == std::string_view::npos) close = n;
        tokens.push_back({MibTokenKind::Text, text.substr(pos + 1, close - pos - 1)});
        pos = close < n ? close + 1 : n;
        continue;
      }
      case '\'': {
        size_t close = text.find('\'', pos + 1);
        tokens.push_back({MibTokenKind::Word, "''"});
        if (close == std::string_view::npos) return tokens;
        // The radix letter after the closing apostrophe goes with it,
        // whatever character it is.
        pos = close + 1;
        if (pos < n) pos += char_length(text, pos);
        continue;
      }
      case '-':
        if (pos + 1 < n && text[pos + 1] == '-') {
          pos = comment_end(text, pos + 2);
          continue;
        }
        break;
      case '.':
        if (pos + 1 < n && text[pos + 1] == '.') {
          tokens.push_back({MibTokenKind::Symbol, text.substr(pos, 2)});
          pos += 2;
          continue;
        }
        break;
      case ':':
        if (text.substr(pos, 3) == "::=") {
          tokens.push_back({MibTokenKind::Symbol, text.substr(pos, 3)});
          pos += 3;
          continue;
        }
        break;
      default:
        break;
    }
    // Anything else starts no token: a lone hyphen, full stop or colon,
    // operators, controls.
    ++pos;
  }
  return tokens;
}

}  // namespace qm
