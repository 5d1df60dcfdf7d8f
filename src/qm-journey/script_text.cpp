#include "qm-journey/script_text.h"

#include <vector>

#include <fmt/format.h>

#include "qm-core/text.h"

namespace qm {
namespace {

// The escape of a line terminator, or nullptr for any other character.
const char* line_terminator_escape(char32_t c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case 0x2028:
      return "\\u2028";
    case 0x2029:
      return "\\u2029";
    default:
      return nullptr;
  }
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char ch = decode_utf8(text, pos);
    const char32_t c = ch.value;
    if (const char* escape = line_terminator_escape(c)) {
      out += escape;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      append_utf8(out, c);
    }
    pos += ch.length;
  }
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
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char ch = decode_utf8(text, pos);
    if (const char* escape = line_terminator_escape(ch.value)) {
      out += escape;
    } else {
      append_utf8(out, ch.value);
    }
    pos += ch.length;
  }
  return out;
}

}  // namespace qm
