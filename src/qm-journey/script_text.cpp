#include "qm-journey/script_text.h"

#include <vector>

#include <fmt/format.h>

#include "qm-core/text.h"

namespace qm::script {
namespace {

// The escape of a character that must not stand raw in a generated script:
// the line terminators (they end a // comment), the other C0 controls (a NUL
// ends the engine's text) and, inside quotes, the quote and the backslash.
void append_escaped(std::string& out, char32_t c, bool in_string) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case 0x2028:
      out += "\\u2028";
      return;
    case 0x2029:
      out += "\\u2029";
      return;
    case '"':
    case '\\':
      if (in_string) out += '\\';
      out += static_cast<char>(c);
      return;
    default:
      if (c < 0x20) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
      } else {
        append_utf8(out, c);
      }
  }
}

// Printable ASCII other than the quote and the backslash stands as it is.
bool is_plain_ascii(char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }

void append_text(std::string& out, std::string_view text, bool in_string) {
  for (size_t pos = 0; pos < text.size();) {
    size_t run = pos;
    while (run < text.size() && is_plain_ascii(text[run])) ++run;
    if (run > pos) {
      out.append(text, pos, run - pos);
      pos = run;
      continue;
    }
    const Utf8Char ch = decode_utf8(text, pos);
    append_escaped(out, ch.value, in_string);
    pos += ch.length;
  }
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  append_text(out, text, true);
  out += '"';
}

// Iterative, so a recording nested arbitrarily deep cannot exhaust the stack.
void append_compact(std::string& out, const Json& root) {
  struct Frame {
    const Json* container;
    Json::const_iterator next;
    bool first;
  };
  std::vector<Frame> stack;
  auto open = [&](const Json& value) {
    if (value.is_object() || value.is_array()) {
      out += value.is_object() ? '{' : '[';
      stack.push_back(Frame{&value, value.cbegin(), true});
    } else if (value.is_string()) {
      append_quoted(out, value.get_ref<const std::string&>());
    } else {
      out += value.dump();
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.container->cend()) {
      out += frame.container->is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!frame.first) out += ',';
    frame.first = false;
    auto it = frame.next++;
    if (frame.container->is_object()) {
      append_quoted(out, it.key());
      out += ':';
    }
    open(*it);  // may grow the stack: `frame` is not used after this
  }
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

std::string compact_json(const Json& value) {
  std::string out;
  append_compact(out, value);  // Json objects keep their keys sorted already
  return out;
}

std::string comment_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_text(out, text, false);
  return out;
}

}  // namespace qm::script
