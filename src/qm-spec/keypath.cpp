#include "qm-spec/keypath.h"

#include <algorithm>

#include "qm-core/text.h"
#include "qm-spec/toml_text.h"

namespace qm {
namespace {

bool is_bare_segment(std::string_view segment) {
  return !segment.empty() && std::all_of(segment.begin(), segment.end(), is_toml_bare_key_char);
}

}  // namespace

Result<std::vector<std::string>> parse_key_path(std::string_view text) {
  auto empty_segment = [&] { return Error::msg("empty segment in " + quoted(text)); };
  std::vector<std::string> segments;
  std::string segment;
  bool was_quoted = false;
  size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '.') {
      if (segment.empty() && !was_quoted) return empty_segment();
      segments.push_back(std::move(segment));
      segment.clear();
      was_quoted = false;
      ++pos;
      continue;
    }
    if (c == '"' && segment.empty() && !was_quoted) {
      ++pos;
      while (true) {
        if (pos >= text.size()) return Error::msg("unterminated quote in " + quoted(text));
        char q = text[pos];
        if (q == '"') break;
        if (q == '\\') {
          if (pos + 1 >= text.size()) return Error::msg("dangling escape");
          segment += text[pos + 1];
          pos += 2;
          continue;
        }
        segment += q;
        ++pos;
      }
      ++pos;  // the closing quote
      was_quoted = true;
      if (pos < text.size() && text[pos] != '.') {
        return Error::msg("unexpected " + quoted_char(decode_utf8(text, pos).value) + " after quoted segment in " +
                          quoted(text));
      }
      continue;
    }
    segment += c;
    ++pos;
  }
  if (segment.empty() && !was_quoted) return empty_segment();
  segments.push_back(std::move(segment));
  return segments;
}

std::string join_key_path(const std::vector<std::string>& segments) {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '.';
    const std::string& segment = segments[i];
    if (is_bare_segment(segment)) {
      out += segment;
      continue;
    }
    out += '"';
    for (char c : segment) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace qm
