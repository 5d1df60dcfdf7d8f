#include "qm-spec/parse.h"

#include <cstdint>
#include <limits>
#include <string>

#include "qm-core/text.h"

namespace qm {

Result<Json> parse_spec_text(std::string_view text) {
  if (text.size() > kSpecFileLimit)
    return Error::of(SpecTextError("file is " + std::to_string(text.size()) + " bytes, the limit is " +
                                   std::to_string(kSpecFileLimit)));
  return read_toml(text, TomlLimits{});
}

namespace {

// A text the writer quotes so that the reader gives back the same bytes.
bool plain_text(const std::string& text, const TomlLimits& limits) {
  if (text.size() > limits.max_string_bytes) return false;
  bool ascii = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // C1 controls (U+0080..U+009F) are C2 80..C2 9F.
      if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
      ascii = false;
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      return false;
    }
  }
  return ascii || is_valid_utf8(text);
}

class ReadBackCheck {
 public:
  bool value(const Json& node, size_t depth) {
    if (depth > limits_.max_depth) return false;
    switch (node.type()) {
      case Json::value_t::string:
        return plain_text(node.get_ref<const std::string&>(), limits_);
      case Json::value_t::boolean:
      case Json::value_t::number_integer:
        return true;
      case Json::value_t::number_unsigned:
        return node.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      case Json::value_t::array:
        for (const Json& element : node) {
          if (!value(element, depth + 1)) return false;
        }
        return true;
      case Json::value_t::object:
        for (const auto& [key, member] : node.items()) {
          if (++keys_ > limits_.max_keys || !plain_text(key, limits_) || !value(member, depth + 1)) return false;
        }
        return true;
      default:  // null, floats and the rest have no exact TOML text
        return false;
    }
  }

 private:
  TomlLimits limits_;
  size_t keys_ = 0;
};

}  // namespace

bool reads_back_as_written(const Json& document, std::string_view text) {
  if (text.size() > kSpecFileLimit || !document.is_object()) return false;
  return ReadBackCheck().value(document, 0);
}

}  // namespace qm
