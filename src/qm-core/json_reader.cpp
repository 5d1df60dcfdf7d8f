#include "qm-core/json_reader.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "qm-core/ascii.h"
#include "qm-core/json_text.h"
#include "qm-core/text.h"

namespace qm {

std::string JsonReadError::message() const {
  return fmt::format("{} at line {} column {}", reason_, position_.line, position_.column);
}

Error json_read_error(std::string reason, JsonPosition position) {
  return Error::of(JsonReadError(std::move(reason), position));
}

namespace {

// Whether a number whose conversion was out of range is too large (rather
// than too small): the decimal exponent of its first significant digit.
bool magnitude_overflows(std::string_view lexeme) {
  size_t i = 0;
  if (i < lexeme.size() && lexeme[i] == '-') ++i;
  long long first_digit_exponent = 0;
  bool found = false;
  long long int_digits = 0;
  size_t j = i;
  while (j < lexeme.size() && is_ascii_digit(lexeme[j])) ++int_digits, ++j;
  for (size_t k = i; k < j; ++k) {
    if (lexeme[k] != '0') {
      first_digit_exponent = int_digits - static_cast<long long>(k - i) - 1;
      found = true;
      break;
    }
  }
  if (j < lexeme.size() && lexeme[j] == '.') {
    ++j;
    long long index = 0;
    while (j < lexeme.size() && is_ascii_digit(lexeme[j])) {
      if (!found && lexeme[j] != '0') {
        first_digit_exponent = -(index + 1);
        found = true;
      }
      ++index, ++j;
    }
  }
  long long exponent = 0;
  if (j < lexeme.size() && (lexeme[j] == 'e' || lexeme[j] == 'E')) {
    ++j;
    bool negative = false;
    if (j < lexeme.size() && (lexeme[j] == '+' || lexeme[j] == '-')) negative = lexeme[j++] == '-';
    for (; j < lexeme.size(); ++j) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (lexeme[j] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return found && first_digit_exponent + exponent >= 0;
}

}  // namespace

JsonReader::JsonReader(std::string_view text, size_t max_depth) : text_(text), max_depth_(max_depth) {}

JsonPosition JsonReader::position() const { return {line_, pos_ - line_start_}; }

JsonPosition JsonReader::peek_position() const {
  if (at_eof()) return position();
  if (current() == '\n') return {line_ + 1, 0};
  return {line_, pos_ + 1 - line_start_};
}

void JsonReader::advance() {
  if (text_[pos_] == '\n') {
    ++line_;
    line_start_ = pos_ + 1;
  }
  ++pos_;
}

void JsonReader::skip_white_space() {
  while (!at_eof()) {
    char c = current();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    advance();
  }
}

Error JsonReader::fail(std::string reason, JsonPosition position) {
  Error error = json_read_error(std::move(reason), position);
  failed_ = error;
  return error;
}

void JsonReader::closed() {
  if (stack_.empty()) complete_ = true;
}

JsonEvent JsonReader::close_container(JsonEventKind kind) {
  JsonEvent event;
  event.kind = kind;
  event.begin = position();
  advance();
  event.end = position();
  stack_.pop_back();
  closed();
  return event;
}

std::optional<Error> JsonReader::skip_separator(char close) {
  if (current() != ',') return fail(std::string("expected `,` or `") + close + "`", peek_position());
  advance();
  skip_white_space();
  if (at_eof()) return fail("EOF while parsing a value", position());
  if (current() == close) return fail("trailing comma", peek_position());
  return std::nullopt;
}

Result<JsonEvent> JsonReader::next() {
  if (peeked_) {
    JsonEvent event = std::move(*peeked_);
    peeked_.reset();
    return event;
  }
  if (failed_) return *failed_;
  return scan();
}

Result<const JsonEvent*> JsonReader::peek() {
  if (!peeked_) {
    if (failed_) return *failed_;
    QM_TRY_ASSIGN(JsonEvent event, scan());
    peeked_ = std::move(event);
  }
  return &*peeked_;
}

Result<JsonEvent> JsonReader::scan() {
  if (stack_.empty()) {
    if (complete_) {
      JsonEvent end;
      end.begin = end.end = position();
      return end;
    }
    return scan_value();
  }
  Frame& frame = stack_.back();
  skip_white_space();
  if (!frame.object) {
    if (at_eof()) return fail("EOF while parsing a list", position());
    if (current() == ']') return close_container(JsonEventKind::EndArray);
    if (!frame.first) {
      if (auto failed = skip_separator(']')) return std::move(*failed);
    }
    frame.first = false;
    return scan_value();
  }
  if (frame.after_key) {
    if (at_eof()) return fail("EOF while parsing an object", position());
    if (current() != ':') return fail("expected `:`", peek_position());
    advance();
    frame.after_key = false;
    return scan_value();
  }
  if (at_eof()) return fail("EOF while parsing an object", position());
  if (current() == '}') return close_container(JsonEventKind::EndObject);
  if (!frame.first) {
    if (auto failed = skip_separator('}')) return std::move(*failed);
  }
  frame.first = false;
  if (current() != '"') return fail("key must be a string", peek_position());
  JsonEvent event;
  event.kind = JsonEventKind::Key;
  event.begin = position();
  advance();
  QM_TRY(scan_string(event.text));
  event.end = position();
  frame.after_key = true;
  return event;
}

Result<JsonEvent> JsonReader::scan_value() {
  skip_white_space();
  if (at_eof()) return fail("EOF while parsing a value", position());
  JsonEvent event;
  event.begin = position();
  char c = current();
  switch (c) {
    case '{':
    case '[':
      if (stack_.size() >= max_depth_) return fail("recursion limit exceeded", peek_position());
      advance();
      stack_.push_back(Frame{c == '{'});
      event.kind = c == '{' ? JsonEventKind::BeginObject : JsonEventKind::BeginArray;
      event.end = position();
      return event;
    case '"':
      advance();
      QM_TRY(scan_string(event.text));
      event.kind = JsonEventKind::String;
      event.end = position();
      closed();
      return event;
    case 't':
      return scan_literal("true", JsonEventKind::Bool, true);
    case 'f':
      return scan_literal("false", JsonEventKind::Bool, false);
    case 'n':
      return scan_literal("null", JsonEventKind::Null, false);
    default:
      if (c == '-' || is_ascii_digit(c)) return scan_number();
      return fail("expected value", peek_position());
  }
}

Result<JsonEvent> JsonReader::scan_literal(std::string_view word, JsonEventKind kind, bool value) {
  JsonEvent event;
  event.kind = kind;
  event.boolean = value;
  event.begin = position();
  advance();
  for (char expected : word.substr(1)) {
    if (at_eof()) return fail("EOF while parsing a value", position());
    bool matches = current() == expected;
    advance();
    if (!matches) return fail("expected ident", position());
  }
  event.end = position();
  closed();
  return event;
}

Result<JsonEvent> JsonReader::scan_number() {
  JsonEvent event;
  event.begin = position();
  size_t start = pos_;
  bool negative = current() == '-';
  if (negative) advance();
  auto require_digit = [&]() -> Status {
    if (at_eof()) return fail("EOF while parsing a value", position());
    if (!is_ascii_digit(current())) return fail("invalid number", peek_position());
    return {};
  };
  QM_TRY(require_digit());
  if (current() == '0') {
    advance();
    if (!at_eof() && is_ascii_digit(current())) return fail("invalid number", peek_position());
  } else {
    while (!at_eof() && is_ascii_digit(current())) advance();
  }
  bool integer = true;
  if (!at_eof() && current() == '.') {
    integer = false;
    advance();
    QM_TRY(require_digit());
    while (!at_eof() && is_ascii_digit(current())) advance();
  }
  if (!at_eof() && (current() == 'e' || current() == 'E')) {
    integer = false;
    advance();
    if (!at_eof() && (current() == '+' || current() == '-')) advance();
    QM_TRY(require_digit());
    while (!at_eof() && is_ascii_digit(current())) advance();
  }
  std::string_view lexeme = text_.substr(start, pos_ - start);
  event.end = position();
  closed();
  if (integer) {
    std::string_view digits = negative ? lexeme.substr(1) : lexeme;
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec == std::errc() && ptr == digits.data() + digits.size()) {
      if (!negative) {
        event.kind = JsonEventKind::Unsigned;
        event.unsigned_value = magnitude;
        return event;
      }
      if (magnitude <= uint64_t{1} << 63) {
        event.kind = JsonEventKind::Signed;
        event.signed_value =
            magnitude == uint64_t{1} << 63 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
        // "-0" is the integer zero.
        if (magnitude == 0) {
          event.kind = JsonEventKind::Unsigned;
          event.unsigned_value = 0;
        }
        return event;
      }
    }
    // Beyond 64 bits: read as floating point.
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_overflows(lexeme)) return fail("number out of range", event.end);
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != lexeme.data() + lexeme.size() || !std::isfinite(value)) {
    return fail("number out of range", event.end);
  }
  event.kind = JsonEventKind::Float;
  event.float_value = value;
  return event;
}

Status JsonReader::scan_hex_escape(uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_eof()) return fail("EOF while parsing a string", position());
    int digit = hex_digit_value(current());
    advance();
    if (digit < 0) return fail("invalid escape", position());
    out = out * 16 + static_cast<uint32_t>(digit);
  }
  return {};
}

Status JsonReader::scan_utf8(std::string& out) {
  Utf8Char c = decode_utf8(text_, pos_);
  // An ill-formed sequence decodes as U+FFFD of one byte; a real U+FFFD takes three.
  if (c.value == 0xFFFD && c.length == 1) {
    advance();
    return fail("invalid unicode code point", position());
  }
  out.append(text_.substr(pos_, c.length));
  for (size_t i = 0; i < c.length; ++i) advance();
  return {};
}

// Reads a string after its opening quote, through the closing one.
Status JsonReader::scan_string(std::string& out) {
  while (true) {
    if (at_eof()) return fail("EOF while parsing a string", position());
    unsigned char c = static_cast<unsigned char>(current());
    if (c == '"') {
      advance();
      return {};
    }
    if (c < 0x20) {
      advance();
      return fail("control character (\\u0000-\\u001F) found while parsing a string", position());
    }
    if (c >= 0x80) {
      QM_TRY(scan_utf8(out));
      continue;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      advance();
      continue;
    }
    advance();
    if (at_eof()) return fail("EOF while parsing a string", position());
    char escape = current();
    advance();
    if (escape != 'u') {
      const char simple = json_simple_escape(escape);
      if (simple == 0) return fail("invalid escape", position());
      out += simple;
      continue;
    }
    uint32_t unit = 0;
    QM_TRY(scan_hex_escape(unit));
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape", position());
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      for (char expected : {'\\', 'u'}) {
        if (at_eof()) return fail("EOF while parsing a string", position());
        bool matches = current() == expected;
        advance();
        if (!matches) return fail("unexpected end of hex escape", position());
      }
      uint32_t low = 0;
      QM_TRY(scan_hex_escape(low));
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", position());
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
  }
}

Status JsonReader::skip_value() {
  QM_TRY_ASSIGN(JsonEvent first, next());
  if (!first.starts_container()) return {};
  size_t outer = depth() - 1;
  while (depth() > outer) {
    QM_TRY(next());
  }
  return {};
}

Result<Json> JsonReader::build_value(JsonEvent first) {
  switch (first.kind) {
    case JsonEventKind::Null:
      return Json(nullptr);
    case JsonEventKind::Bool:
      return Json(first.boolean);
    case JsonEventKind::Unsigned:
      return Json(first.unsigned_value);
    case JsonEventKind::Signed:
      return Json(first.signed_value);
    case JsonEventKind::Float:
      return Json(first.float_value);
    case JsonEventKind::String:
      return Json(std::move(first.text));
    case JsonEventKind::BeginArray: {
      Json array = Json::array();
      while (true) {
        QM_TRY_ASSIGN(JsonEvent event, next());
        if (event.kind == JsonEventKind::EndArray) return array;
        QM_TRY_ASSIGN(Json element, build_value(std::move(event)));
        array.push_back(std::move(element));
      }
    }
    case JsonEventKind::BeginObject: {
      Json object = Json::object();
      while (true) {
        QM_TRY_ASSIGN(JsonEvent key, next());
        if (key.kind == JsonEventKind::EndObject) return object;
        QM_TRY_ASSIGN(JsonEvent event, next());
        QM_TRY_ASSIGN(Json member, build_value(std::move(event)));
        object[key.text] = std::move(member);
      }
    }
    default:
      return json_read_error("expected value", first.begin);
  }
}

Result<Json> JsonReader::read_value() {
  // Recursion is bounded by the nesting limit.
  QM_TRY_ASSIGN(JsonEvent first, next());
  return build_value(std::move(first));
}

Status JsonReader::end_array() {
  if (peeked_) {
    if (peeked_->kind == JsonEventKind::EndArray) {
      peeked_.reset();
      return {};
    }
    JsonPosition at{peeked_->begin.line, peeked_->begin.column + 1};
    peeked_.reset();
    return fail("trailing characters", at);
  }
  if (failed_) return *failed_;
  skip_white_space();
  if (at_eof()) return fail("EOF while parsing a list", position());
  if (current() == ',') {
    advance();
    skip_white_space();
    if (!at_eof() && current() == ']') return fail("trailing comma", peek_position());
    return fail("trailing characters", peek_position());
  }
  if (current() != ']') return fail("trailing characters", peek_position());
  QM_TRY(next());
  return {};
}

Status JsonReader::finish() {
  if (failed_) return *failed_;
  if (!complete_) return fail("EOF while parsing a value", position());
  peeked_.reset();
  skip_white_space();
  if (!at_eof()) return fail("trailing characters", peek_position());
  return {};
}

Result<Json> parse_json(std::string_view text) {
  JsonReader reader(text);
  QM_TRY_ASSIGN(Json value, reader.read_value());
  QM_TRY(reader.finish());
  return value;
}

std::string unexpected_event(const JsonEvent& event) {
  switch (event.kind) {
    case JsonEventKind::Null:
      return unexpected_value(Json(nullptr));
    case JsonEventKind::Bool:
      return unexpected_value(Json(event.boolean));
    case JsonEventKind::Unsigned:
      return unexpected_value(Json(event.unsigned_value));
    case JsonEventKind::Signed:
      return unexpected_value(Json(event.signed_value));
    case JsonEventKind::Float:
      return unexpected_value(Json(event.float_value));
    case JsonEventKind::String:
      return unexpected_value(Json(event.text));
    case JsonEventKind::BeginArray:
      return unexpected_value(Json::array());
    case JsonEventKind::BeginObject:
      return unexpected_value(Json::object());
    default:
      return "end of value";
  }
}

Error json_invalid_type(const JsonEvent& event, std::string_view expected) {
  JsonPosition at = event.starts_container() ? event.begin : event.end;
  return json_read_error(fmt::format("invalid type: {}, expected {}", unexpected_event(event), expected), at);
}

namespace {

// A value was asked for where the reader is not at one: a caller's mistake,
// reported rather than crashed on.
Error misplaced_read(const JsonEvent& event) {
  return json_read_error("expected value", {event.begin.line, event.begin.column + 1});
}

bool begins_value(const JsonEvent& event) {
  switch (event.kind) {
    case JsonEventKind::EndObject:
    case JsonEventKind::EndArray:
    case JsonEventKind::Key:
    case JsonEventKind::End:
      return false;
    default:
      return true;
  }
}

}  // namespace

namespace json_record_detail {

Status read_record(JsonReader& reader, std::string_view name, std::span<const std::string_view> keys,
                   std::span<const bool> required, size_t array_length,
                   const std::function<Status(size_t field)>& read_field) {
  QM_TRY_ASSIGN(JsonEvent first, reader.next());
  if (!begins_value(first)) return misplaced_read(first);
  if (first.kind == JsonEventKind::BeginObject) {
    std::vector<bool> seen(keys.size(), false);
    while (true) {
      QM_TRY_ASSIGN(JsonEvent key, reader.next());
      if (key.kind == JsonEventKind::EndObject) {
        for (size_t i = 0; i < keys.size(); ++i) {
          if (required[i] && !seen[i]) return json_read_error(fmt::format("missing field `{}`", keys[i]), key.end);
        }
        return {};
      }
      size_t index = 0;
      while (index < keys.size() && keys[index] != key.text) ++index;
      if (index == keys.size()) {
        QM_TRY(reader.skip_value());
        continue;
      }
      if (seen[index]) return json_read_error(fmt::format("duplicate field `{}`", key.text), key.end);
      seen[index] = true;
      QM_TRY(read_field(index));
    }
  }
  if (first.kind == JsonEventKind::BeginArray) {
    if (array_length == 0) {
      for (size_t i = 0; i < required.size(); ++i)
        if (required[i]) array_length = i + 1;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      QM_TRY_ASSIGN(const JsonEvent* ahead, reader.peek());
      if (ahead->kind == JsonEventKind::EndArray) {
        if (i < array_length) {
          JsonPosition at = ahead->end;
          QM_TRY(reader.next());
          return json_read_error(
              fmt::format("invalid length {}, expected struct {} with {} elements", i, name, keys.size()), at);
        }
        break;
      }
      QM_TRY(read_field(i));
    }
    return reader.end_array();
  }
  return json_invalid_type(first, fmt::format("struct {}", name));
}

}  // namespace json_record_detail

Result<int64_t> read_json_i64(JsonReader& reader) {
  QM_TRY_ASSIGN(JsonEvent event, reader.next());
  if (!begins_value(event)) return misplaced_read(event);
  switch (event.kind) {
    case JsonEventKind::Signed:
      return event.signed_value;
    case JsonEventKind::Unsigned:
      if (event.unsigned_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return json_read_error(fmt::format("invalid value: {}, expected i64", unexpected_event(event)), event.end);
      }
      return static_cast<int64_t>(event.unsigned_value);
    default:
      return json_invalid_type(event, "i64");
  }
}

Result<std::string> read_json_string(JsonReader& reader) {
  QM_TRY_ASSIGN(JsonEvent event, reader.next());
  if (!begins_value(event)) return misplaced_read(event);
  if (event.kind != JsonEventKind::String) return json_invalid_type(event, "a string");
  return std::move(event.text);
}

Result<bool> take_json_null(JsonReader& reader) {
  QM_TRY_ASSIGN(const JsonEvent* ahead, reader.peek());
  if (ahead->kind != JsonEventKind::Null) return false;
  QM_TRY(reader.next());
  return true;
}

Result<Json> read_json_value(JsonReader& reader) { return reader.read_value(); }

Result<std::optional<std::string>> read_json_optional_string(JsonReader& reader) {
  return read_json_nullable<read_json_string>(reader);
}

}  // namespace qm
