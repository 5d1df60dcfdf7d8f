// Reading typed records from the spec value tree: one table-driven engine
// (a field list per record) for the keyed and positional forms, lists,
// free-key maps and enumerations, with the key path of the first failure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm-core/error.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// ---- Key paths --------------------------------------------------------------

enum class PathSegmentKind { Index, Key, Variant, Unknown };

// One step of a key path: an array index, an object key, an enumeration
// variant written as a one-entry table, or a key that is not text.
struct PathSegment {
  PathSegmentKind kind = PathSegmentKind::Unknown;
  std::uint64_t index = 0;
  std::string text;

  static PathSegment at_index(std::uint64_t i) { return {PathSegmentKind::Index, i, {}}; }
  static PathSegment at_key(std::string key) { return {PathSegmentKind::Key, 0, std::move(key)}; }
  static PathSegment at_variant(std::string name) { return {PathSegmentKind::Variant, 0, std::move(name)}; }
  static PathSegment unknown() { return {PathSegmentKind::Unknown, 0, {}}; }
  bool operator==(const PathSegment&) const = default;
};

// Outermost segment first; empty for the value the read started with.
struct KeyPath {
  std::vector<PathSegment> segments;
  bool operator==(const KeyPath&) const = default;
};

// "[n]" for an index, the text itself for a key or variant, "?" otherwise.
std::string fmt_path_segment(const PathSegment& segment);
// "." for the empty path, else like stages[0].bakeTime.
std::string fmt_key_path(const KeyPath& path);

// Where a tracked read is: the segments from the root of the read down to
// the value being read. Readers push a segment for the value they hand on
// and pop it when that value is done (see PositionScope).
class ReadPosition {
 public:
  void push(PathSegment segment) { segments_.push_back(std::move(segment)); }
  void pop() { segments_.pop_back(); }
  const std::vector<PathSegment>& segments() const { return segments_; }

 private:
  std::vector<PathSegment> segments_;
};

// Holds the path of the first failure of one read; later recordings (made
// by the enclosing readers as the failure travels out) change nothing.
class PathTracker {
 public:
  bool has_path() const { return path_.has_value(); }
  void record(const ReadPosition& position);
  // The recorded path, or the empty path when nothing was recorded.
  KeyPath take() { return path_ ? std::move(*path_) : KeyPath{}; }

 private:
  std::optional<KeyPath> path_;
};

void record_error_path(PathTracker& tracker, const ReadPosition& position);

// A failed tracked read: the path of the failing value and the message.
// Its display is format_read_error's text.
class TrackedReadError : public ErrorKind {
 public:
  TrackedReadError(KeyPath path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}
  const KeyPath& path() const { return path_; }
  const std::string& text() const { return text_; }
  std::string message() const override;

 private:
  KeyPath path_;
  std::string text_;
};

// "{path}: {message}", or the message alone when the path text is ".".
std::string format_read_error(const TrackedReadError& error);

// ---- The reading context ----------------------------------------------------

struct ReadContext {
  ReadPosition position;
  PathTracker tracker;

  // Records the current position and returns the failure.
  Error fail(std::string message);
};

// Pushes one segment for the lifetime of the scope.
class PositionScope {
 public:
  PositionScope(ReadContext& context, PathSegment segment) : context_(context) {
    context_.position.push(std::move(segment));
  }
  ~PositionScope() { context_.position.pop(); }
  PositionScope(const PositionScope&) = delete;
  PositionScope& operator=(const PositionScope&) = delete;

 private:
  ReadContext& context_;
};

// The fixed messages of record reading.
std::string invalid_type_message(const Json& value, std::string_view expected);
std::string invalid_value_message(const Json& value, std::string_view expected);
std::string unknown_field_message(std::string_view key, const std::vector<std::string>& names);
std::string unknown_variant_message(std::string_view name, const std::vector<std::string>& names);

// ---- Readers of the leaf value kinds ----------------------------------------
// Each reads `value` into `out` at the context's current position.

Status read_value(const Json& value, std::string& out, ReadContext& context);
Status read_value(const Json& value, std::uint32_t& out, ReadContext& context);
Status read_value(const Json& value, double& out, ReadContext& context);
Status read_value(const Json& value, bool& out, ReadContext& context);
// A copy of any value (the tracked JSON value reading).
Status read_value(const Json& value, Json& out, ReadContext& context);

// An enumeration named by text, or by a one-entry table whose value is null.
struct EnumName {
  std::string name;
  int value;
};
Status read_enum_index(const Json& value, const std::vector<EnumName>& names, int& out, ReadContext& context);

// ---- Records ----------------------------------------------------------------

enum class Presence { Required, Optional, Defaulted };

template <class R>
struct FieldSpec {
  std::string_view key;
  Presence presence;
  Status (*read)(const Json& value, R& record, ReadContext& context);
  // Gives the field its default (none for an optional field).
  std::function<void(R&)> set_default;
};

template <class R>
struct RecordSpec {
  std::string name;  // "Secret": expectation "struct Secret"
  std::vector<FieldSpec<R>> fields;

  std::vector<std::string> key_names() const {
    std::vector<std::string> names;
    for (const auto& field : fields) names.emplace_back(field.key);
    return names;
  }
  std::string expectation() const { return "struct " + name; }
  std::string length_text() const {
    return expectation() + " with " + std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
  }
};

// Specialised per record type with `static const RecordSpec<R>& spec()`.
template <class R>
struct RecordTraits;

template <class R>
concept Record = requires {
  RecordTraits<R>::spec();
};

template <class T>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using record = R;
  using type = T;
};

template <class T>
Status read_value(const Json& value, std::optional<T>& out, ReadContext& context);
template <class T>
Status read_value(const Json& value, std::vector<T>& out, ReadContext& context);
template <class T>
Status read_value(const Json& value, std::map<std::string, T>& out, ReadContext& context);
template <Record R>
Status read_value(const Json& value, R& out, ReadContext& context);

// Field builders: field_required<&Stage::name>("name") and so on.
template <auto Member>
FieldSpec<typename MemberOf<decltype(Member)>::record> field_required(std::string_view key) {
  using R = typename MemberOf<decltype(Member)>::record;
  return {key, Presence::Required,
          [](const Json& value, R& record, ReadContext& context) { return read_value(value, record.*Member, context); },
          nullptr};
}

template <auto Member>
FieldSpec<typename MemberOf<decltype(Member)>::record> field_optional(std::string_view key) {
  using R = typename MemberOf<decltype(Member)>::record;
  return {key, Presence::Optional,
          [](const Json& value, R& record, ReadContext& context) { return read_value(value, record.*Member, context); },
          [](R& record) { record.*Member = std::nullopt; }};
}

template <auto Member>
FieldSpec<typename MemberOf<decltype(Member)>::record> field_defaulted(
    std::string_view key, typename MemberOf<decltype(Member)>::type fallback) {
  using R = typename MemberOf<decltype(Member)>::record;
  return {key, Presence::Defaulted,
          [](const Json& value, R& record, ReadContext& context) { return read_value(value, record.*Member, context); },
          [fallback = std::move(fallback)](R& record) { record.*Member = fallback; }};
}

// Keyed form: entries in bytewise key order, unknown keys refused at once,
// absent fields settled in declaration order after the last entry.
template <class R>
Status read_record_object(const Json& object, R& out, const RecordSpec<R>& spec, ReadContext& context) {
  R record{};
  std::vector<bool> set(spec.fields.size(), false);
  for (const auto& [key, value] : object.items()) {
    size_t index = spec.fields.size();
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      if (spec.fields[i].key == key) {
        index = i;
        break;
      }
    }
    if (index == spec.fields.size()) {
      PositionScope entry(context, PathSegment::at_key(key));
      return context.fail(unknown_field_message(key, spec.key_names()));
    }
    if (set[index]) return context.fail("duplicate field `" + key + "`");
    {
      PositionScope entry(context, PathSegment::at_key(key));
      QM_TRY(spec.fields[index].read(value, record, context));
    }
    set[index] = true;
  }
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    if (set[i]) continue;
    const auto& field = spec.fields[i];
    if (field.presence == Presence::Required) {
      return context.fail("missing field `" + std::string(field.key) + "`");
    }
    field.set_default(record);
  }
  out = std::move(record);
  return ok_status();
}

// Positional form: element i is field i; a required field past the end
// fails with the record's length text, leftover elements fail after.
template <class R>
Status read_record_array(const Json& array, R& out, const RecordSpec<R>& spec, ReadContext& context) {
  R record{};
  const size_t count = array.size();
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    const auto& field = spec.fields[i];
    if (i < count) {
      PositionScope element(context, PathSegment::at_index(i));
      QM_TRY(field.read(array[i], record, context));
    } else if (field.presence == Presence::Required) {
      return context.fail("invalid length " + std::to_string(i) + ", expected " + spec.length_text());
    } else {
      field.set_default(record);
    }
  }
  if (count > spec.fields.size()) {
    return context.fail("invalid length " + std::to_string(count) + ", expected fewer elements in array");
  }
  out = std::move(record);
  return ok_status();
}

// The shape dispatch: an array goes to the positional form, an object to the
// keyed form, any other value is an invalid type.
template <class R>
Status read_record(const Json& value, R& out, const RecordSpec<R>& spec, ReadContext& context) {
  if (value.is_array()) return read_record_array(value, out, spec, context);
  if (value.is_object()) return read_record_object(value, out, spec, context);
  return context.fail(invalid_type_message(value, spec.expectation()));
}

template <Record R>
Status read_value(const Json& value, R& out, ReadContext& context) {
  return read_record(value, out, RecordTraits<R>::spec(), context);
}

// An optional value that is present: read as the inner kind at the same
// position; null stands for absence.
template <class T>
Status read_value(const Json& value, std::optional<T>& out, ReadContext& context) {
  if (value.is_null()) {
    out = std::nullopt;
    return ok_status();
  }
  T inner{};
  QM_TRY(read_value(value, inner, context));
  out = std::move(inner);
  return ok_status();
}

template <class T>
Status read_value(const Json& value, std::vector<T>& out, ReadContext& context) {
  if (!value.is_array()) return context.fail(invalid_type_message(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    PositionScope element(context, PathSegment::at_index(i));
    T item{};
    QM_TRY(read_value(value[i], item, context));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return ok_status();
}

template <class T>
Status read_value(const Json& value, std::map<std::string, T>& out, ReadContext& context) {
  if (!value.is_object()) return context.fail(invalid_type_message(value, "a map"));
  std::map<std::string, T> entries;
  for (const auto& [key, item] : value.items()) {
    PositionScope entry(context, PathSegment::at_key(key));
    T read{};
    QM_TRY(read_value(item, read, context));
    entries.emplace(key, std::move(read));
  }
  out = std::move(entries);
  return ok_status();
}

// Runs a read from the root with a fresh tracker; a failure comes back as a
// TrackedReadError carrying the recorded path.
template <class T>
Result<T> read_tracked(const Json& value) {
  ReadContext context;
  T out{};
  Status status = read_value(value, out, context);
  if (!status.ok()) {
    return Error::of(TrackedReadError(context.tracker.take(), status.error().display()));
  }
  return out;
}

}  // namespace qm
