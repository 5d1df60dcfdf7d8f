#include "qm-spec/layout.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "qm-core/ascii.h"
#include "qm-core/text.h"
#include "qm-spec/toml_text.h"

namespace qm {
namespace {

// Deeper documents are refused by the reader anyway; stopping here keeps the
// work per key line bounded.
constexpr std::size_t kLayoutDepthBound = 256;
// Comments under absurdly long key paths are not carried: filing each one
// would copy the path, and the writer would compare it per key.
constexpr std::size_t kMaxFiledPathBytes = 4096;

std::size_t path_bytes(const std::vector<std::string>& path) {
  std::size_t bytes = 0;
  for (const auto& segment : path) bytes += segment.size();
  return bytes;
}

// A table or an array of tables seen in a header; only headers can make
// arrays of tables, which is what source paths need to know.
struct Node {
  bool array = false;
  std::map<std::string, std::size_t> children;
  std::size_t element_count = 0;
  std::size_t last_element = 0;
};

// One pass over a TOML text that finds where keys, headers, values and
// comments stand. It checks what it needs to find those boundaries, not
// everything the TOML reader checks. Nested values are walked with an
// explicit stack, never by recursion.
class Lexer {
 public:
  Lexer(std::string_view text, SourceLayout* layout, std::size_t bound, bool resync)
      : text_(text), layout_(layout), bound_(bound), resync_(resync) {
    nodes_.emplace_back();
  }

  // False when the text has a fault or is deeper than the bound.
  bool run() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    while (pos_ < text_.size()) {
      if (line()) continue;
      if (too_deep_ || !resync_) return false;
      failed_ = true;
      skip_past_line_end();
    }
    if (layout_ != nullptr) layout_->closing_comments = std::move(pending_);
    return !failed_ && !too_deep_;
  }

  std::size_t max_depth() const { return max_depth_; }

 private:
  enum class Frame : char { Array, Inline };
  struct Open {
    Frame kind;
    std::size_t depth;
  };

  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  bool at_end() const { return pos_ >= text_.size(); }

  void skip_blanks() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  void skip_past_line_end() {
    std::size_t lf = text_.find('\n', pos_);
    pos_ = lf == std::string_view::npos ? text_.size() : lf + 1;
  }

  // A line break (LF or CRLF) at the position; moves past it.
  bool newline() {
    if (peek() == '\n') {
      ++pos_;
      return true;
    }
    if (peek() == '\r' && peek(1) == '\n') {
      pos_ += 2;
      return true;
    }
    return false;
  }

  bool note_depth(std::size_t depth) {
    max_depth_ = std::max(max_depth_, depth);
    if (depth > bound_) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  // A comment from "#" to the end of its line (the line break stays), with
  // trailing white space removed. Control characters other than tab are not
  // allowed in comments, so the text can never break a line when written.
  bool comment(std::string* out) {
    std::size_t start = pos_;
    while (!at_end() && text_[pos_] != '\n') {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '\r' && peek(1) == '\n') break;
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
      ++pos_;
    }
    if (out != nullptr) *out = std::string(trim_white_space(text_.substr(start, pos_ - start)));
    return true;
  }

  // After a value or a header: blanks, an optional comment, then the end of
  // the line or of the text.
  bool line_end(std::string* trailing_comment) {
    skip_blanks();
    if (peek() == '#' && !comment(trailing_comment)) return false;
    return at_end() || newline();
  }

  // Blanks, line breaks and comments inside an array.
  bool skip_array_space() {
    for (;;) {
      skip_blanks();
      if (peek() == '#') {
        if (!comment(nullptr)) return false;
      } else if (!newline()) {
        return true;
      }
    }
  }

  bool line() {
    skip_blanks();
    if (at_end()) return true;
    if (newline()) return true;
    char c = peek();
    if (c == '#') {
      std::string text;
      if (!comment(&text)) return false;
      pending_.push_back(std::move(text));
      return at_end() || newline();
    }
    if (c == '[') return header();
    return key_value_line();
  }

  bool header() {
    bool array = peek(1) == '[';
    pos_ += array ? 2 : 1;
    std::vector<std::string> segments;
    skip_blanks();
    if (!key(&segments, 0)) return false;
    skip_blanks();
    if (peek() != ']' || (array && peek(1) != ']')) return false;
    pos_ += array ? 2 : 1;
    if (!enter_table(segments, array)) return false;
    if (layout_ != nullptr && !pending_.empty() && path_bytes(table_path_) > kMaxFiledPathBytes) return false;
    file_pending(table_path_);
    return line_end(nullptr);
  }

  // Makes the header's table current: the path runs through the last element
  // of every array of tables on the way.
  bool enter_table(const std::vector<std::string>& segments, bool array) {
    table_path_.clear();
    std::size_t node = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::string& segment = segments[i];
      table_path_.push_back(segment);
      bool last = i + 1 == segments.size();
      std::size_t child;
      auto found = nodes_[node].children.find(segment);
      if (found == nodes_[node].children.end()) {
        child = nodes_.size();
        nodes_.emplace_back();
        nodes_[child].array = last && array;
        nodes_[node].children.emplace(segment, child);
      } else {
        child = found->second;
      }
      if (last) {
        if (nodes_[child].array != array) return false;
        if (array) {
          std::size_t element = nodes_.size();
          nodes_.emplace_back();
          nodes_[child].last_element = element;
          table_path_.push_back(std::to_string(nodes_[child].element_count++));
          child = element;
        }
      } else if (nodes_[child].array) {
        if (nodes_[child].element_count == 0) return false;
        table_path_.push_back(std::to_string(nodes_[child].element_count - 1));
        child = nodes_[child].last_element;
      }
      node = child;
    }
    return note_depth(table_path_.size());
  }

  SourcePath path_below(const std::vector<std::string>& segments) const {
    SourcePath path = table_path_;
    path.insert(path.end(), segments.begin(), segments.end());
    return path;
  }

  void file_pending(const SourcePath& path) {
    if (pending_.empty()) return;
    if (layout_ != nullptr) {
      auto& lines = layout_->comments_before[path];
      lines.insert(lines.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    }
    pending_.clear();
  }

  bool key_value_line() {
    std::vector<std::string> segments;
    if (!key(&segments, table_path_.size())) return false;
    bool fits = path_bytes(table_path_) + path_bytes(segments) <= kMaxFiledPathBytes;
    if (layout_ != nullptr && !pending_.empty()) {
      if (!fits) return false;
      file_pending(path_below(segments));
    }
    pending_.clear();
    skip_blanks();
    if (peek() != '=') return false;
    ++pos_;
    skip_blanks();
    if (!value(table_path_.size() + segments.size())) return false;
    std::string trailing;
    if (!line_end(&trailing)) return false;
    if (layout_ != nullptr && !trailing.empty()) {
      if (!fits) return false;
      layout_->comment_after[path_below(segments)] = trailing;
    }
    return true;
  }

  // A dotted key; `base` is the depth of the table it stands in.
  bool key(std::vector<std::string>* segments, std::size_t base) {
    for (;;) {
      std::string segment;
      if (!key_segment(&segment)) return false;
      segments->push_back(std::move(segment));
      if (!note_depth(base + segments->size())) return false;
      skip_blanks();
      if (peek() != '.') return true;
      ++pos_;
      skip_blanks();
    }
  }

  bool key_segment(std::string* out) {
    char c = peek();
    if (c == '"') {
      if (peek(1) == '"' && peek(2) == '"') return false;
      return basic_string(out);
    }
    if (c == '\'') {
      if (peek(1) == '\'' && peek(2) == '\'') return false;
      return literal_string(out);
    }
    std::size_t start = pos_;
    while (!at_end() && is_toml_bare_key_char(text_[pos_])) ++pos_;
    if (pos_ == start) return false;
    *out = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  static bool allowed_in_string(unsigned char c, bool multi_line) {
    if (c == '\t') return true;
    if (multi_line && c == '\n') return true;
    return c >= 0x20 && c != 0x7F;
  }

  bool hex_escape(std::size_t digits, std::string* out) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      char h = peek();
      if (!is_ascii_hex_digit(h)) return false;
      code = code * 16 + static_cast<std::uint32_t>(hex_digit_value(h));
      ++pos_;
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (out != nullptr) append_utf8(*out, static_cast<char32_t>(code));
    return true;
  }

  // One escape after a backslash (pos_ at the backslash).
  bool escape(std::string* out) {
    ++pos_;
    char c = peek();
    ++pos_;
    char plain = 0;
    switch (c) {
      case 'b':
        plain = '\b';
        break;
      case 't':
        plain = '\t';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'r':
        plain = '\r';
        break;
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case 'u':
        return hex_escape(4, out);
      case 'U':
        return hex_escape(8, out);
      default:
        return false;
    }
    if (out != nullptr) *out += plain;
    return true;
  }

  // A single-line basic string; `out` gets its value when given.
  bool basic_string(std::string* out) {
    ++pos_;
    for (;;) {
      if (at_end()) return false;
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (!allowed_in_string(c, false)) return false;
      if (out != nullptr) *out += static_cast<char>(c);
      ++pos_;
    }
  }

  bool literal_string(std::string* out) {
    ++pos_;
    std::size_t start = pos_;
    for (;;) {
      if (at_end()) return false;
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '\'') break;
      if (!allowed_in_string(c, false)) return false;
      ++pos_;
    }
    if (out != nullptr) *out = std::string(text_.substr(start, pos_ - start));
    ++pos_;
    return true;
  }

  // A multi-line string of either kind, pos_ at its opening quotes. Up to two
  // quotes right before the closing three belong to the text.
  bool multi_line_string(char quote) {
    pos_ += 3;
    for (;;) {
      if (at_end()) return false;
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == static_cast<unsigned char>(quote)) {
        std::size_t run = 0;
        while (peek(run) == quote) ++run;
        pos_ += run;
        if (run >= 3) return run <= 5;
        continue;
      }
      if (quote == '"' && c == '\\') {
        char next = peek(1);
        if (next == ' ' || next == '\t' || next == '\n' || next == '\r') {
          // A line-ending backslash: blanks, then a line break.
          ++pos_;
          skip_blanks();
          if (!newline()) return false;
          continue;
        }
        if (!escape(nullptr)) return false;
        continue;
      }
      if (c == '\r') {
        if (!newline()) return false;
        continue;
      }
      if (!allowed_in_string(c, true)) return false;
      ++pos_;
    }
  }

  bool string_value() {
    char quote = peek();
    if (peek(1) == quote && peek(2) == quote) return multi_line_string(quote);
    return quote == '"' ? basic_string(nullptr) : literal_string(nullptr);
  }

  // Numbers, booleans and date-times: a run up to the next delimiter. A date
  // followed by a space and a time is one value.
  bool scalar() {
    auto run = [this] {
      std::size_t start = pos_;
      while (!at_end()) {
        char c = text_[pos_];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ']' || c == '}' || c == '#' ||
            c == '=' || c == '[' || c == '{' || c == '"' || c == '\'')
          break;
        ++pos_;
      }
      return text_.substr(start, pos_ - start);
    };
    std::string_view first = run();
    if (first.empty()) return false;
    bool date = first.size() == 10 && first[4] == '-' && first[7] == '-';
    if (date && peek() == ' ' && is_ascii_digit(peek(1))) {
      ++pos_;
      run();
    }
    return true;
  }

  // One value at the given depth, nested arrays and inline tables included.
  bool value(std::size_t depth) {
    std::vector<Open> open;
    std::size_t at = depth;
    for (;;) {
      // A value starts here, at depth `at`.
      if (!note_depth(at)) return false;
      char c = peek();
      bool opened = false;
      if (c == '[') {
        ++pos_;
        open.push_back({Frame::Array, at});
        opened = true;
      } else if (c == '{') {
        ++pos_;
        open.push_back({Frame::Inline, at});
        opened = true;
      } else if (c == '"' || c == '\'') {
        if (!string_value()) return false;
      } else if (!scalar()) {
        return false;
      }

      // Close what ends here, until the next value starts or the outer one ends.
      bool first_item = opened;
      for (;;) {
        if (open.empty()) return true;
        Open& top = open.back();
        if (top.kind == Frame::Array) {
          if (!skip_array_space()) return false;
          if (peek() == ']') {
            ++pos_;
            open.pop_back();
            first_item = false;
            continue;
          }
          if (!first_item) {
            if (peek() != ',') return false;
            ++pos_;
            if (!skip_array_space()) return false;
            if (peek() == ']') {
              ++pos_;
              open.pop_back();
              continue;
            }
          }
          at = top.depth + 1;
          break;
        }
        skip_blanks();
        if (peek() == '}') {
          ++pos_;
          open.pop_back();
          first_item = false;
          continue;
        }
        if (!first_item) {
          if (peek() != ',') return false;
          ++pos_;
          skip_blanks();
        }
        std::vector<std::string> segments;
        if (!key(&segments, top.depth)) return false;
        skip_blanks();
        if (peek() != '=') return false;
        ++pos_;
        skip_blanks();
        at = top.depth + segments.size();
        break;
      }
    }
  }

  std::string_view text_;
  SourceLayout* layout_;
  std::size_t bound_;
  bool resync_;
  std::size_t pos_ = 0;
  std::size_t max_depth_ = 0;
  bool too_deep_ = false;
  bool failed_ = false;
  std::vector<Node> nodes_;
  SourcePath table_path_;
  std::vector<std::string> pending_;
};

}  // namespace

SourceLayout collect_source_layout(std::string_view text) {
  SourceLayout layout;
  Lexer lexer(text, &layout, kLayoutDepthBound, false);
  if (!lexer.run()) return SourceLayout{};
  return layout;
}

std::vector<std::string> collect_comment_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = trim_white_space(text.substr(start, end - start));
    if (!line.empty() && line.front() == '#') lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

std::size_t toml_key_path_depth(std::string_view text, std::size_t bound) {
  Lexer lexer(text, nullptr, bound, true);
  lexer.run();
  return lexer.max_depth();
}

}  // namespace qm
