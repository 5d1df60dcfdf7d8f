#include "qm-import/yaml_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include "qm-core/ascii.h"
#include "qm-core/text.h"

namespace qm {
namespace {

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

bool all_of(std::string_view text, bool (*pred)(char)) {
  if (text.empty()) return false;
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}

bool is_null_word(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> bool_word(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

// A finite double as a number; inf and nan have no place in the tree.
Json float_value(double value) { return std::isfinite(value) ? Json(value) : Json(); }

std::optional<Json> parse_float_text(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") return Json();
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return Json();
  // [0-9]* ( . [0-9]* )? ( [eE] [-+]? [0-9]+ )? with a digit before the exponent.
  size_t i = 0;
  size_t digits = 0;
  while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (!all_of(body.substr(i), is_ascii_digit)) return std::nullopt;
    i = body.size();
  }
  if (i != body.size()) return std::nullopt;
  double value = 0;
  auto parsed = std::from_chars(body.data(), body.data() + body.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) return Json();  // beyond the double range: infinite
  if (parsed.ec != std::errc() || parsed.ptr != body.data() + body.size()) return std::nullopt;
  return float_value(negative ? -value : value);
}

std::optional<Json> parse_int_text(std::string_view text) {
  if ((text.starts_with("0o") && all_of(text.substr(2), is_octal_digit)) ||
      (text.starts_with("0x") && all_of(text.substr(2), is_ascii_hex_digit))) {
    std::uint64_t value = 0;
    auto digits = text.substr(2);
    auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value, text[1] == 'o' ? 8 : 16);
    if (parsed.ec != std::errc()) return std::nullopt;  // beyond 64 bits: stays a string
    return Json(value);
  }
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (!all_of(body, is_ascii_digit)) return std::nullopt;
  if (negative) {
    std::int64_t value = 0;
    std::string signed_text = "-" + std::string(body);
    auto parsed = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (parsed.ec == std::errc()) return Json(value);
  } else {
    std::uint64_t value = 0;
    auto parsed = std::from_chars(body.data(), body.data() + body.size(), value);
    if (parsed.ec == std::errc()) return Json(value);
  }
  return parse_float_text(text);  // an integer beyond 64 bits reads as the nearest float
}

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// Aborts the parse from inside an event; carries the message out.
struct YamlAbort : std::exception {
  explicit YamlAbort(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

std::string place_text(const YAML::Mark& mark) {
  if (mark.is_null()) return {};
  return fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
}

// The YAML library decodes the escapes \N and \_ to the single bytes 0x85
// and 0xA0 rather than to U+0085 and U+00A0 in UTF-8 (its other escapes come
// out as UTF-8). The text it reads is UTF-8, so such a byte outside a whole
// sequence can only stand for one of them.
std::string escapes_as_utf8(const std::string& value) {
  if (is_valid_utf8(value)) return value;
  std::string out;
  out.reserve(value.size() + 16);
  for (size_t i = 0; i < value.size();) {
    const auto byte = static_cast<unsigned char>(value[i]);
    Utf8Char u = decode_utf8(value, i);
    if (u.length == 1 && (byte == 0x85 || byte == 0xA0)) {
      append_utf8(out, byte);
    } else {
      out.append(value, i, u.length);
    }
    i += u.length;
  }
  return out;
}

// A NUL has no place in a spec file: refused where it stands, raw in the
// text (which is no YAML either) or as an escape in a quoted scalar.
constexpr std::string_view kNulMessage = "a NUL character (U+0000) in a scalar";

void refuse_raw_nul(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return;
  const std::string_view before = text.substr(0, nul);
  const size_t line_start = before.rfind('\n') + 1;  // 0 when there is none
  throw YamlAbort(fmt::format("{} at line {} column {}", kNulMessage,
                              std::count(before.begin(), before.end(), '\n') + 1, nul - line_start + 1));
}

// Builds the value tree from the parser's events.
class TreeBuilder : public YAML::EventHandler {
 public:
  TreeBuilder(const YamlLimits& limits, std::size_t text_size)
      : limits_(limits), budget_(text_size + limits.extra_values) {}

  std::optional<Json>& result() { return result_; }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    finish_value(mark, Json(), anchor, 1, 0, "null");
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto found = anchors_.find(anchor);
    if (found == anchors_.end()) throw YamlAbort("alias to a node that is not complete" + place_text(mark));
    const Anchored& anchored = found->second;
    // Charged before the copy is made, so an expansion over the budget is
    // refused without building it.
    charge(mark, anchored.count, anchored.height);
    Json copy = anchored.collection ? collection_value(*anchored.collection) : anchored.scalar;
    finish_value(mark, std::move(copy), 0, anchored.count, anchored.height, anchored.key_text, /*charged=*/true);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    const std::string text = escapes_as_utf8(value);
    if (text.find('\0') != std::string::npos) throw YamlAbort(std::string(kNulMessage) + place_text(mark));
    finish_value(mark, scalar_value(mark, tag, text), anchor, 1, 0, text);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, Json::array(), anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, Json::object(), anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    Json value;
    YAML::anchor_t anchor = 0;
    YAML::Mark mark;
    std::size_t count = 1;   // values inside, this one included
    std::size_t height = 1;  // levels of collections, this one included
    std::optional<std::string> key;
    std::size_t id = 0;  // its index in placed_
  };
  // Where a finished collection went: the collection it became part of, as
  // an element (by index) or a member (by key).
  struct Place {
    bool open = true;  // still on the stack, at `index`
    std::size_t parent = 0;
    std::size_t index = 0;
    std::string key;
    bool member = false;
  };
  // An anchored collection is not copied when it is finished (anchors that
  // nest would each keep a copy of all below them); it stays in the tree and
  // is found there, through placed_, when an alias names it.
  struct Anchored {
    Json scalar;
    std::optional<std::size_t> collection;
    std::size_t count = 1;
    std::size_t height = 0;
    std::string key_text;
  };

  // The value of a collection, open (on the stack) or finished (in the
  // tree below an open one).
  const Json& collection_value(std::size_t id) const {
    const Place& place = placed_[id];
    if (place.open) return stack_[place.index].value;
    const Json& parent = collection_value(place.parent);
    return place.member ? parent.at(place.key) : parent.at(place.index);
  }

  Json scalar_value(const YAML::Mark& mark, const std::string& tag, const std::string& text) const {
    if (tag == "?") return resolve_plain_scalar(text);
    if (!tag.starts_with(kCoreTagPrefix)) return Json(text);  // quoted, or a tag of the application's own
    std::string_view type = std::string_view(tag).substr(kCoreTagPrefix.size());
    std::optional<Json> typed;
    if (type == "str") return Json(text);
    if (type == "null" && is_null_word(text)) typed = Json();
    if (type == "bool") {
      if (auto b = bool_word(text)) typed = Json(*b);
    }
    if (type == "int") typed = parse_int_text(text);
    if (type == "float") {
      typed = parse_float_text(text);
      if (!typed) typed = parse_int_text(text);
      if (typed && typed->is_number()) typed = float_value(typed->get<double>());
    }
    if (type != "null" && type != "bool" && type != "int" && type != "float") return resolve_plain_scalar(text);
    if (!typed) throw YamlAbort(fmt::format("{} is not a valid !!{}{}", qm::quoted(text), type, place_text(mark)));
    return *typed;
  }

  void charge(const YAML::Mark& mark, std::size_t count, std::size_t height) {
    if (count > budget_ - used_)
      throw YamlAbort(fmt::format("aliases expand to more than {} values{}", budget_, place_text(mark)));
    used_ += count;
    if (stack_.size() + height > limits_.max_depth)
      throw YamlAbort(fmt::format("nesting deeper than {} levels{}", limits_.max_depth, place_text(mark)));
  }

  void open(const YAML::Mark& mark, Json value, YAML::anchor_t anchor) {
    expect_value(mark, "a mapping key must be a scalar");
    charge(mark, 1, 1);
    Frame frame;
    frame.value = std::move(value);
    frame.anchor = anchor;
    frame.mark = mark;
    frame.id = placed_.size();
    placed_.push_back(Place{true, 0, stack_.size(), std::string(), false});
    stack_.push_back(std::move(frame));
  }

  void close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    finish_value(frame.mark, std::move(frame.value), frame.anchor, frame.count, frame.height, std::string(),
                 /*charged=*/true, frame.id);
  }

  void expect_value(const YAML::Mark& mark, std::string_view what) const {
    if (!stack_.empty() && stack_.back().value.is_object() && !stack_.back().key)
      throw YamlAbort(std::string(what) + place_text(mark));
  }

  // Stores a complete value: as the anchor's, then as a key, a member, an
  // element or the document.
  // `frame` is the id of the collection being finished, if it is one.
  void finish_value(const YAML::Mark& mark, Json value, YAML::anchor_t anchor, std::size_t count, std::size_t height,
                    const std::string& key_text, bool charged = false, std::optional<std::size_t> frame = {}) {
    bool is_collection = value.is_array() || value.is_object();
    if (!charged) charge(mark, count, height);
    if (anchor != 0) {
      Anchored anchored{Json(), frame, count, height, is_collection ? std::string() : key_text};
      if (!frame) anchored.scalar = value;
      anchors_[anchor] = std::move(anchored);
    }
    if (stack_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& parent = stack_.back();
    parent.count += count;
    parent.height = std::max(parent.height, height + 1);
    if (parent.value.is_array()) {
      if (frame) placed_[*frame] = Place{false, parent.id, parent.value.size(), std::string(), false};
      parent.value.push_back(std::move(value));
      return;
    }
    if (!parent.key) {
      if (is_collection) throw YamlAbort("a mapping key must be a scalar" + place_text(mark));
      if (parent.value.contains(key_text))
        throw YamlAbort(fmt::format("duplicate key {}{}", qm::quoted(key_text), place_text(mark)));
      parent.key = key_text;
      return;
    }
    if (frame) placed_[*frame] = Place{false, parent.id, 0, *parent.key, true};
    parent.value[*parent.key] = std::move(value);
    parent.key.reset();
  }

  const YamlLimits& limits_;
  std::size_t budget_;
  std::size_t used_ = 0;
  std::vector<Frame> stack_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  std::vector<Place> placed_;  // by collection id
  std::optional<Json> result_;
};

}  // namespace

Json resolve_plain_scalar(std::string_view text) {
  if (is_null_word(text)) return Json();
  if (auto b = bool_word(text)) return Json(*b);
  if (auto number = parse_int_text(text)) return *number;
  if (auto number = parse_float_text(text)) return *number;
  return Json(std::string(text));
}

Result<Json> read_yaml_document(std::string_view text, const YamlLimits& limits) {
  try {
    refuse_raw_nul(text);
    std::istringstream input{std::string(text)};
    YAML::Parser parser(input);
    TreeBuilder builder(limits, text.size());
    if (!parser.HandleNextDocument(builder)) return Json();
    std::optional<Json> document = std::move(builder.result());
    TreeBuilder rest(limits, 0);
    if (parser.HandleNextDocument(rest)) return Error::of(YamlError("more than one document"));
    return document ? std::move(*document) : Json();
  } catch (const YamlAbort& abort) {
    return Error::of(YamlError(abort.message));
  } catch (const YAML::Exception& e) {
    return Error::of(YamlError(e.msg + place_text(e.mark)));
  }
}

}  // namespace qm
