#include "qm-core/json_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "qm-core/text.h"

namespace qm {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Byte classes for the walks that go byte by byte: a string's ASCII bytes
// that need no look (kPlain), the bytes that end a run inside a checked
// string (kStringStop), and those that matter inside a checked container
// (kBracket).
enum : uint8_t { kPlain = 1, kStringStop = 2, kBracket = 4 };

constexpr std::array<uint8_t, 256> byte_classes() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0x20; c < 0x80; ++c) classes[c] = kPlain;
  for (unsigned char c : {'"', '\\'}) classes[c] = kStringStop;
  for (unsigned char c : {'"', '{', '[', '}', ']'}) classes[c] |= kBracket;
  return classes;
}
constexpr std::array<uint8_t, 256> kClasses = byte_classes();

bool has_class(char c, uint8_t mask) { return (kClasses[static_cast<unsigned char>(c)] & mask) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `p` (which has at least four bytes), or -1.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The parts of a number's text that decide what value it reads as.
struct NumberShape {
  bool negative = false;
  bool integer = true;  // no fraction, no exponent
};

// What the JSON library makes of a number's text: an integer when it has
// neither fraction nor exponent and fits (unsigned unless negative),
// otherwise a double read by strtod, refused when it is not finite.
bool number_value(std::string_view text, NumberShape shape, Json* out) {
  if (shape.integer) {
    if (shape.negative) {
      int64_t value = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size()) {
        if (out) *out = Json(value);
        return true;
      }
    } else {
      uint64_t value = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size()) {
        if (out) *out = Json(value);
        return true;
      }
    }
  }
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return false;
  if (out) *out = Json(value);
  return true;
}

// Checks JSON text as the library's parser does, bounding the nesting.
class Checker {
 public:
  Checker(const char* begin, const char* end, size_t max_depth) : p_(begin), end_(end), max_depth_(max_depth) {}

  const char* at() const { return p_; }
  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  bool value(size_t depth) {
    skip_space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

 private:
  enum class Next { More, Closed, Bad };

  // After an element of a list closed by `close`: a comma, the end, or neither.
  Next after_element(char close) {
    skip_space();
    if (p_ == end_) return Next::Bad;
    if (*p_ == close) {
      ++p_;
      return Next::Closed;
    }
    if (*p_ != ',') return Next::Bad;
    ++p_;
    return Next::More;
  }

  // Past the opening bracket of a list closed by `close`: Closed when the
  // list is empty, Bad when it nests too deep.
  Next open(size_t depth, char close) {
    if (depth > max_depth_) return Next::Bad;
    ++p_;
    skip_space();
    if (p_ == end_ || *p_ != close) return Next::More;
    ++p_;
    return Next::Closed;
  }

  bool object(size_t depth) {
    if (const Next next = open(depth, '}'); next != Next::More) return next == Next::Closed;
    for (;;) {
      skip_space();
      if (p_ == end_ || *p_ != '"' || !string()) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      if (!value(depth)) return false;
      const Next next = after_element('}');
      if (next != Next::More) return next == Next::Closed;
    }
  }

  bool array(size_t depth) {
    if (const Next next = open(depth, ']'); next != Next::More) return next == Next::Closed;
    for (;;) {
      if (!value(depth)) return false;
      const Next next = after_element(']');
      if (next != Next::More) return next == Next::Closed;
    }
  }

  bool word(std::string_view text) {
    if (size_t(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0) return false;
    p_ += text.size();
    return true;
  }

  bool number() {
    const char* start = p_;
    NumberShape shape;
    if (p_ != end_ && *p_ == '-') {
      shape.negative = true;
      ++p_;
    }
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      shape.integer = false;
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      shape.integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    const std::string_view text(start, size_t(p_ - start));
    // Integers of up to 18 digits fit either kind; the rest is read to know.
    if (shape.integer && text.size() - shape.negative <= 18) return true;
    return number_value(text, shape, nullptr);
  }

  // A string from its opening quote: no control byte, known escapes, paired
  // surrogates, well-formed UTF-8.
  // Whether the next eight bytes are all plain (kPlain): no control byte,
  // quote, backslash or byte above ASCII.
  bool plain_word() const {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    uint64_t word = 0;
    std::memcpy(&word, p_, sizeof word);
    if (word & kHighs) return false;
    // With every high bit clear, (x - ones) & highs is set for a zero byte
    // of x, and (x - n * ones) & highs for a byte below n.
    const uint64_t quote = word ^ (kOnes * '"');
    const uint64_t backslash = word ^ (kOnes * '\\');
    return (((word - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes)) & kHighs) == 0;
  }

  bool string() {
    ++p_;
    while (p_ != end_) {
      while (end_ - p_ >= 8 && plain_word()) p_ += 8;
      while (p_ != end_ && has_class(*p_, kPlain)) ++p_;
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      if (c < 0x80) {
        ++p_;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
    return false;
  }

  bool escape() {
    ++p_;
    if (p_ == end_) return false;
    if (*p_ != 'u') return json_simple_escape(*p_++) != 0;
    ++p_;
    if (end_ - p_ < 4) return false;
    const int unit = hex4(p_);
    if (unit < 0) return false;
    p_ += 4;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
    const int low = hex4(p_ + 2);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    p_ += 6;
    return true;
  }

  bool utf8_sequence() {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(p_[i]); };
    const auto in = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
    const size_t left = size_t(end_ - p_);
    const unsigned char c = byte(0);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (in(c, 0xC2, 0xDF)) {
      length = 2;
    } else if (in(c, 0xE0, 0xEF)) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (in(c, 0xF0, 0xF4)) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (left < length || !in(byte(1), low, high)) return false;
    for (size_t i = 2; i < length; ++i)
      if (!in(byte(i), 0x80, 0xBF)) return false;
    p_ += length;
    return true;
  }

  const char* p_;
  const char* end_;
  size_t max_depth_;
};

// --- Walking text already checked. ---

const char* skip_space(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

// From an opening quote to just past the closing one: the first quote
// after an even run of backslashes (the opening quote ends any run).
const char* skip_string(const char* p, const char* end) {
  for (++p;;) {
    const auto* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
    const char* before = quote;
    while (before[-1] == '\\') --before;
    if ((quote - before) % 2 == 0) return quote + 1;
    p = quote + 1;
  }
}

// Past one value; `end` bounds the scalars that end the text.
const char* skip_value(const char* p, const char* end) {
  if (*p == '"') return skip_string(p, end);
  if (*p == '{' || *p == '[') {
    size_t depth = 0;
    for (;;) {
      while (!has_class(*p, kBracket)) ++p;
      const char c = *p;
      if (c == '"') {
        p = skip_string(p, end);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return p + 1;
      }
      ++p;
    }
  }
  while (p != end && *p != ',' && *p != ']' && *p != '}' && !is_space(*p)) ++p;
  return p;
}

// The text of a checked value always ends at a closing bracket, a quote or
// the last byte of a scalar, so walks inside it never read past `end`
// except for scalars, which are bounded explicitly.
void object_members(std::string_view text, std::vector<JsonMemberText>& members) {
  const char* end = text.data() + text.size();
  const char* p = skip_space(text.data() + 1);
  if (*p == '}') return;
  for (;;) {
    const char* key_end = skip_string(p, end);
    const std::string_view key(p + 1, size_t(key_end - p - 2));
    p = skip_space(key_end);
    p = skip_space(p + 1);  // the colon
    const char* value_end = skip_value(p, end);
    members.push_back({key, std::string_view(p, size_t(value_end - p))});
    p = value_end == end ? end : skip_space(value_end);
    if (p == end || *p == '}') return;
    p = skip_space(p + 1);  // the comma
  }
}

void array_elements(std::string_view text, std::vector<std::string_view>& elements) {
  const char* end = text.data() + text.size();
  const char* p = skip_space(text.data() + 1);
  if (*p == ']') return;
  for (;;) {
    const char* value_end = skip_value(p, end);
    elements.emplace_back(p, size_t(value_end - p));
    p = value_end == end ? end : skip_space(value_end);
    if (p == end || *p == ']') return;
    p = skip_space(p + 1);
  }
}

// A checked string's text between its quotes with its escapes undone.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    const char kind = text[++i];
    if (kind != 'u') {
      out += json_simple_escape(kind);
      continue;
    }
    char32_t unit = char32_t(hex4(text.data() + i + 1));
    i += 4;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const auto low = char32_t(hex4(text.data() + i + 3));
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
    append_utf8(out, unit);
  }
  return out;
}

Json scalar_from_text(std::string_view text) {
  switch (text.front()) {
    case '"': {
      const std::string_view inner = text.substr(1, text.size() - 2);
      if (inner.find('\\') == std::string_view::npos) return Json(std::string(inner));
      return Json(unescape(inner));
    }
    case 't':
      return Json(true);
    case 'f':
      return Json(false);
    case 'n':
      return Json(nullptr);
    default: {
      NumberShape shape;
      shape.negative = text.front() == '-';
      shape.integer = text.find_first_of(".eE") == std::string_view::npos;
      Json value;
      number_value(text, shape, &value);
      return value;
    }
  }
}

bool is_plain(std::string_view key_text) { return key_text.find('\\') == std::string_view::npos; }

// A member sorted for writing: the key as Json orders it.
struct SortedMember {
  std::string_view raw;
  bool plain = true;    // no escapes in the raw key
  std::string decoded;  // only when it has some
  std::string_view value;
  std::string_view key() const { return plain ? raw : std::string_view(decoded); }
};

class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}

  void value(std::string_view text, size_t indent, size_t depth) {
    switch (text.front()) {
      case '{':
        object(text, indent, depth);
        return;
      case '[':
        array(text, indent, depth);
        return;
      case '"':
        if (is_plain(text)) {
          // Well-formed UTF-8 without escapes or control bytes is written as it is.
          out_.append(text);
        } else {
          out_ += scalar_from_text(text).dump();
        }
        return;
      case 't':
      case 'f':
      case 'n':
        out_.append(text);
        return;
      default:
        // A plain integer is already in the form Json writes, "-0" aside.
        if (text.size() <= 18 && text != "-0" && text.find_first_of(".eE") == std::string_view::npos) {
          out_.append(text);
        } else {
          out_ += scalar_from_text(text).dump();
        }
        return;
    }
  }

 private:
  void newline(size_t indent) {
    out_ += '\n';
    out_.append(indent, ' ');
  }

  void object(std::string_view text, size_t indent, size_t depth) {
    if (sorted_.size() <= depth) sorted_.resize(depth + 1);
    std::vector<SortedMember>& members = sorted_[depth];
    members.clear();
    raw_.clear();
    object_members(text, raw_);
    if (raw_.empty()) {
      out_ += "{}";
      return;
    }
    for (const JsonMemberText& member : raw_) {
      const bool plain = is_plain(member.key);
      members.push_back({member.key, plain, plain ? std::string() : unescape(member.key), member.value});
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const SortedMember& a, const SortedMember& b) { return a.key() < b.key(); });
    out_ += '{';
    bool first = true;
    for (size_t i = 0; i < members.size(); ++i) {
      // Of a key given more than once, Json keeps the last value.
      if (i + 1 < members.size() && members[i + 1].key() == members[i].key()) continue;
      if (!first) out_ += ',';
      first = false;
      newline(indent + 2);
      if (members[i].plain) {
        out_ += '"';
        out_.append(members[i].raw);
        out_ += '"';
      } else {
        out_ += Json(members[i].decoded).dump();
      }
      out_ += ": ";
      value(members[i].value, indent + 2, depth + 1);
    }
    newline(indent);
    out_ += '}';
  }

  void array(std::string_view text, size_t indent, size_t depth) {
    std::vector<std::string_view> elements;
    array_elements(text, elements);
    if (elements.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (size_t i = 0; i < elements.size(); ++i) {
      if (i) out_ += ',';
      newline(indent + 2);
      value(elements[i], indent + 2, depth + 1);
    }
    newline(indent);
    out_ += ']';
  }

  std::string& out_;
  // One list per depth; a deque, so a deeper level never moves a shallower one.
  std::deque<std::vector<SortedMember>> sorted_;
  std::vector<JsonMemberText> raw_;
};

}  // namespace

char json_simple_escape(char letter) {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

bool json_nesting_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

JsonDocumentText check_json_document(std::string_view text, size_t max_depth) {
  JsonDocumentText document;
  if (text.find('\0') != std::string_view::npos) return document;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // The JSON library skips a byte order mark and refuses a partial one.
  if (text.starts_with("\xEF\xBB\xBF")) begin += 3;
  Checker checker(begin, end, max_depth);
  checker.skip_space();
  const char* value_begin = checker.at();
  if (!checker.value(0)) return document;
  const char* value_end = checker.at();
  checker.skip_space();
  if (checker.at() != end) return document;
  document.valid = true;
  document.value = std::string_view(value_begin, size_t(value_end - value_begin));
  document.is_object = document.value.front() == '{';
  if (document.is_object) object_members(document.value, document.members);
  return document;
}

void json_array_elements(std::string_view array_text, std::vector<std::string_view>& elements) {
  array_elements(array_text, elements);
}

void json_object_members(std::string_view object_text, std::vector<JsonMemberText>& members) {
  object_members(object_text, members);
}

std::string json_key_value(std::string_view key_text) {
  return is_plain(key_text) ? std::string(key_text) : unescape(key_text);
}

Json json_from_text(std::string_view value_text) {
  if (value_text.front() == '{') {
    Json object = Json::object();
    std::vector<JsonMemberText> members;
    object_members(value_text, members);
    // Assigning in text order keeps the last of a repeated key, as the parser does.
    for (const JsonMemberText& member : members) object[json_key_value(member.key)] = json_from_text(member.value);
    return object;
  }
  if (value_text.front() == '[') {
    std::vector<std::string_view> elements;
    array_elements(value_text, elements);
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(elements.size());
    for (std::string_view element : elements) array.push_back(json_from_text(element));
    return array;
  }
  return scalar_from_text(value_text);
}

Json json_with_members(std::string_view value_text, std::span<const std::string_view> keys) {
  if (value_text.front() != '{') return json_from_text(value_text);
  Json object = Json::object();
  std::vector<JsonMemberText> members;
  object_members(value_text, members);
  // The first byte tells most names apart before any call to compare.
  const auto wanted = [&](std::string_view key) {
    for (std::string_view name : keys)
      if (name.size() == key.size() && (key.empty() || name[0] == key[0]) && name == key) return true;
    return false;
  };
  for (const JsonMemberText& member : members) {
    std::string unescaped;
    const std::string_view key = is_plain(member.key) ? member.key : (unescaped = unescape(member.key));
    if (!wanted(key)) continue;
    object[std::string(key)] = json_from_text(member.value);
  }
  return object;
}

void append_pretty_json(std::string& out, std::string_view value_text, size_t indent) {
  PrettyWriter writer(out);
  writer.value(value_text, indent, 0);
}

}  // namespace qm
