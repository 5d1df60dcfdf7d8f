// A positioned JSON pull reader: one JSON value read event by event, every
// event with its place in the text, nesting bounded, and record (struct)
// reading field by field with messages that name the field and end in
// "at line L column C". nlohmann::json gives neither positions for field
// errors nor duplicate-key detection, which base.json and file arguments need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// A place in the text: the line counted from 1, and the column as the number
// of bytes of that line read so far (so the column of a byte just read is its
// 1-based column).
struct JsonPosition {
  size_t line = 1;
  size_t column = 0;
  bool operator==(const JsonPosition&) const = default;
};

// A reading failure: the message and where reading stopped. Displays as
// "{message} at line {} column {}".
class JsonReadError : public ErrorKind {
 public:
  JsonReadError(std::string reason, JsonPosition position) : reason_(std::move(reason)), position_(position) {}
  std::string message() const override;
  const std::string& reason() const { return reason_; }
  JsonPosition position() const { return position_; }

 private:
  std::string reason_;
  JsonPosition position_;
};

Error json_read_error(std::string reason, JsonPosition position);

enum class JsonEventKind {
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  Key,  // an object member's key; its value follows
  Null,
  Bool,
  Unsigned,  // an integer from 0 to 2^64-1
  Signed,    // a negative integer from -2^63
  Float,     // a number with a fraction or an exponent, or an integer beyond 64 bits
  String,
  End,  // the value is complete; nothing more to read
};

struct JsonEvent {
  JsonEventKind kind = JsonEventKind::End;
  std::string text;  // Key and String, decoded
  bool boolean = false;
  uint64_t unsigned_value = 0;
  int64_t signed_value = 0;
  double float_value = 0;
  JsonPosition begin;  // before the event's first byte
  JsonPosition end;    // after its last byte

  bool starts_container() const { return kind == JsonEventKind::BeginObject || kind == JsonEventKind::BeginArray; }
};

// Reads exactly one JSON value from a text. The first failure sticks: every
// later call returns it again.
class JsonReader {
 public:
  static constexpr size_t kMaxDepth = 128;

  // `max_depth` is the number of arrays and objects that may be open at once.
  // The reader keeps a view of the text, which must outlive it.
  explicit JsonReader(std::string_view text, size_t max_depth = kMaxDepth);
  template <class S>
  requires std::is_same_v<S, std::string> JsonReader(S&& text, size_t max_depth = kMaxDepth)
  = delete;

  // The next event. After the value is complete: End.
  Result<JsonEvent> next();
  // The next event without taking it.
  Result<const JsonEvent*> peek();
  // Takes the whole value that the next event begins.
  Status skip_value();
  // Takes the whole value that the next event begins and builds it. A key met
  // twice keeps its last value.
  Result<Json> read_value();
  // Takes the closing bracket of the array being read; another element there
  // is "trailing characters".
  Status end_array();
  // After a complete value only white space may follow.
  Status finish();

  // The number of arrays and objects open at the read position.
  size_t depth() const { return stack_.size(); }

 private:
  struct Frame {
    bool object = false;
    bool first = true;
    bool after_key = false;  // a key was read, its value is next
  };

  Result<JsonEvent> scan();
  Result<JsonEvent> scan_value();
  Result<JsonEvent> scan_literal(std::string_view word, JsonEventKind kind, bool value);
  Result<JsonEvent> scan_number();
  Status scan_string(std::string& out);
  Status scan_hex_escape(uint32_t& out);
  Status scan_utf8(std::string& out);
  Result<Json> build_value(JsonEvent first);
  void skip_white_space();
  bool at_eof() const { return pos_ >= text_.size(); }
  char current() const { return text_[pos_]; }
  void advance();
  void closed();  // after a container closes or a scalar is read
  // The end event of the innermost array or object, whose closing byte is next.
  JsonEvent close_container(JsonEventKind kind);
  // Past the "," before the next element of a list or map that `close` ends;
  // a failure when there is none or a trailing comma follows.
  std::optional<Error> skip_separator(char close);
  JsonPosition position() const;
  JsonPosition peek_position() const;
  Error fail(std::string reason, JsonPosition position);

  std::string_view text_;
  size_t max_depth_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;
  std::vector<Frame> stack_;
  bool complete_ = false;
  std::optional<JsonEvent> peeked_;
  std::optional<Error> failed_;
};

// Reads one JSON value from a whole text; only white space may follow it.
Result<Json> parse_json(std::string_view text);

// Record reading. The messages are those of a derived reader:
// "invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "invalid length {}, expected {}", "missing field `{}`",
// "duplicate field `{}`"; unknown keys are skipped with their values.

// One field of a record of type R: its key, whether an object must hold it,
// and how its value is read into the record (read_member below, or a
// function of its own). The value comes from the reader, or from a Json
// value already built (Source `const Json`) for records read from one.
template <class R, class Source = JsonReader>
struct JsonField {
  std::string_view key;
  bool required = false;
  Status (*read)(Source& source, R& record) = nullptr;
};

namespace json_record_detail {
Status read_record(JsonReader& reader, std::string_view name, std::span<const std::string_view> keys,
                   std::span<const bool> required, size_t array_length,
                   const std::function<Status(size_t field)>& read_field);

template <class M>
struct Member;
template <class R, class T>
struct Member<T R::*> {
  using Record = R;
};
}  // namespace json_record_detail

// Reads one record at the reader's position: an object by key (unknown keys
// skipped), an array by position in the order of `fields`, anything else
// "invalid type: {}, expected struct {name}". The array form needs every
// element up to the last required field, or `array_length` elements when
// that is not 0. `name` is the record's name in messages ("BaseInfo" reads
// "struct BaseInfo").
template <class R, size_t N>
Result<R> read_json_record(JsonReader& reader, std::string_view name, const JsonField<R> (&fields)[N],
                           size_t array_length = 0) {
  std::array<std::string_view, N> keys;
  std::array<bool, N> required;
  for (size_t i = 0; i < N; ++i) {
    keys[i] = fields[i].key;
    required[i] = fields[i].required;
  }
  R record{};
  QM_TRY(json_record_detail::read_record(reader, name, keys, required, array_length,
                                         [&](size_t field) { return fields[field].read(reader, record); }));
  return record;
}

// A field's reader: `Read` (a function from the source, a JsonReader or a
// built Json value, to Result<T>) reads the value, which goes into `Member`.
template <auto Member, auto Read, class Source>
Status read_member(Source& source, typename json_record_detail::Member<decltype(Member)>::Record& record) {
  auto value = Read(source);
  if (!value.ok()) return std::move(value).error();
  record.*Member = std::move(value).value();
  return {};
}

// The value an event begins, as a reading message shows it ("integer `5`",
// "string \"x\"", "sequence", "map").
std::string unexpected_event(const JsonEvent& event);
// "invalid type: {}, expected {}", placed after a scalar and before a container.
Error json_invalid_type(const JsonEvent& event, std::string_view expected);

// Field values. Each reads one whole value or fails.
Result<int64_t> read_json_i64(JsonReader& reader);
Result<std::string> read_json_string(JsonReader& reader);
// Takes a null and gives true; leaves any other value in place and gives false.
Result<bool> take_json_null(JsonReader& reader);
// null gives none, a string its text.
Result<std::optional<std::string>> read_json_optional_string(JsonReader& reader);
// Any value, built.
Result<Json> read_json_value(JsonReader& reader);

// null gives none, any other value what `Read` makes of it.
template <auto Read>
auto read_json_nullable(JsonReader& reader) -> Result<std::optional<std::decay_t<decltype(*Read(reader))>>> {
  using Value = std::decay_t<decltype(*Read(reader))>;
  QM_TRY_ASSIGN(bool null, take_json_null(reader));
  if (null) return std::optional<Value>();
  QM_TRY_ASSIGN(Value value, Read(reader));
  return std::optional<Value>(std::move(value));
}

}  // namespace qm
