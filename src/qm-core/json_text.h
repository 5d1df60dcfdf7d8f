// JSON text checked and walked without building a tree: a long answer (a
// page of a list) is checked once, in the same terms as Json::parse accepts
// it, then only the parts a view needs become values, and the pretty text
// of a value is written straight from its text. Everything here gives what
// Json::parse followed by Json's own calls would give, byte for byte.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm-core/json.h"

namespace qm {

// One member of an object as it stands in the text: the key's text between
// its quotes (escapes not undone) and the value's whole text.
struct JsonMemberText {
  std::string_view key;
  std::string_view value;
};

// Whether arrays and objects nest at most `limit` deep, counting brackets
// outside strings: a bound cheap to check before parsing. For valid JSON
// this is exactly the nesting of the value.
bool json_nesting_within(std::string_view text, size_t limit);

// A document checked whole: `valid` when Json::parse accepts the text (a
// leading byte order mark skipped, no NUL byte anywhere) and its arrays and
// objects nest no deeper than the given bound. When the value is an object,
// `members` holds each member in text order (a key given twice is there
// twice: the last one is what Json keeps).
struct JsonDocumentText {
  bool valid = false;
  std::string_view value;  // the text of the top value
  bool is_object = false;
  std::vector<JsonMemberText> members;
};
JsonDocumentText check_json_document(std::string_view text, size_t max_depth);

// The text of each element of a checked array text.
void json_array_elements(std::string_view array_text, std::vector<std::string_view>& elements);

// The members of a checked object text, in text order.
void json_object_members(std::string_view object_text, std::vector<JsonMemberText>& members);

// The key text of a member (as in JsonMemberText) with its escapes undone.
std::string json_key_value(std::string_view key_text);

// The character a one-letter JSON escape stands for ('n': a line feed), 0
// for a letter that is no such escape.
char json_simple_escape(char letter);

// The value of a checked JSON text: what Json::parse gives for it.
Json json_from_text(std::string_view value_text);

// The value of a checked object text holding only the members named in
// `keys` (the others are skipped unread); any other value whole.
Json json_with_members(std::string_view value_text, std::span<const std::string_view> keys);

// Appends what pretty_json (Json::dump with an indent of 2) of the checked
// value would give, each line after the first indented `indent` more
// spaces. Members come out in Json's key order, a repeated key once with
// its last value.
void append_pretty_json(std::string& out, std::string_view value_text, size_t indent);

}  // namespace qm
