// The lexical layer of the MIB reader: SMIv1/SMIv2 text as words, quoted
// texts and the few symbols the reader looks at. Anything else is skipped,
// so a file in any state of repair still tokenizes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class MibTokenKind { Word, Text, Symbol };

struct MibToken {
  MibTokenKind kind;
  // A word as written ("mib-2", "read-only", "65535"; "''" for any quoted
  // bit or hex string), a quoted text without its quotes, or a symbol. It
  // views the text it was read from, which must outlive the token: a whole
  // module set is read without copying its texts.
  std::string_view text;

  bool operator==(const MibToken&) const = default;
  bool is_word(std::string_view w) const { return kind == MibTokenKind::Word && text == w; }
  bool is_symbol(std::string_view s) const { return kind == MibTokenKind::Symbol && text == s; }
};

// The tokens of one file's text, UTF-8 that the caller has made well-formed
// (ill-formed bytes are no fault: they start no token and end a word). Never
// fails: a string, comment or bit string left open runs to the end.
std::vector<MibToken> tokenize_mib(std::string_view text);

}  // namespace qm
