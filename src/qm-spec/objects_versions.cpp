// The agentVersions requirement of a Layer: comma-separated comparators such
// as ">=1.30, <2" or "~1.2.3-rc.1". Only acceptance matters to the client;
// the text is kept as written.

#include "qm-core/ascii.h"
#include "qm-core/text.h"
#include "qm-spec/objects.h"

namespace qm {

namespace {

using Op = VersionComparator::Op;

class RequirementParser {
 public:
  explicit RequirementParser(std::string_view text) : text_(text) {}

  Result<std::vector<VersionComparator>> parse() {
    std::vector<VersionComparator> comparators;
    skip_blanks();
    if (at_end()) return Error::msg("empty version requirement");
    while (true) {
      QM_TRY_ASSIGN(auto comparator, parse_comparator());
      comparators.push_back(std::move(comparator));
      skip_blanks();
      if (at_end()) break;
      if (peek() != ',') return unexpected("after a comparator");
      ++pos_;
      skip_blanks();
      if (at_end()) return Error::msg("missing comparator after ','");
    }
    return comparators;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }
  static bool is_wildcard(char c) { return c == '*' || c == 'x' || c == 'X'; }

  Error unexpected(const char* where) const {
    if (at_end()) return Error::msg(std::string("unexpected end of input ") + where);
    return Error::msg("unexpected character " + quoted_char(decode_utf8(text_, pos_).value) + " " + where);
  }

  Op parse_op() {
    auto take = [this](std::string_view token) {
      if (text_.substr(pos_, token.size()) != token) return false;
      pos_ += token.size();
      return true;
    };
    if (take(">=")) return Op::GreaterEq;
    if (take("<=")) return Op::LessEq;
    if (take(">")) return Op::Greater;
    if (take("<")) return Op::Less;
    if (take("=")) return Op::Exact;
    if (take("~")) return Op::Tilde;
    if (take("^")) return Op::Caret;
    return Op::Caret;  // a bare version means a caret requirement
  }

  // A number part; none for a wildcard.
  Result<std::optional<std::uint64_t>> parse_part(const char* what) {
    if (!at_end() && is_wildcard(peek())) {
      ++pos_;
      return std::optional<std::uint64_t>{};
    }
    if (at_end() || !is_ascii_digit(peek())) {
      return unexpected((std::string("while parsing the ") + what + " version").c_str());
    }
    size_t start = pos_;
    std::uint64_t value = 0;
    while (!at_end() && is_ascii_digit(peek())) {
      unsigned digit = static_cast<unsigned>(peek() - '0');
      if (value > (UINT64_MAX - digit) / 10) {
        return Error::msg(std::string(what) + " version number is too large");
      }
      value = value * 10 + digit;
      ++pos_;
    }
    if (pos_ - start > 1 && text_[start] == '0') {
      return Error::msg(std::string(what) + " version number has a leading zero");
    }
    return std::optional<std::uint64_t>(value);
  }

  // Dot-separated identifiers of [0-9A-Za-z-].
  Result<std::string> parse_identifiers(const char* what) {
    size_t start = pos_;
    while (true) {
      size_t part = pos_;
      while (!at_end() && (is_ascii_alnum(peek()) || peek() == '-')) {
        ++pos_;
      }
      if (pos_ == part) return Error::msg(std::string("empty identifier in ") + what);
      if (at_end() || peek() != '.') break;
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  Result<VersionComparator> parse_comparator() {
    VersionComparator comparator;
    const size_t before = pos_;
    comparator.op = parse_op();
    const bool had_op = pos_ != before;
    skip_blanks();
    QM_TRY_ASSIGN(comparator.major, parse_part("major"));
    if (!comparator.major) {
      if (had_op) return Error::msg("a wildcard cannot follow an operator");
      comparator.op = Op::Wildcard;
      return comparator;
    }
    bool wildcard = false;
    if (!at_end() && peek() == '.') {
      ++pos_;
      QM_TRY_ASSIGN(comparator.minor, parse_part("minor"));
      wildcard = !comparator.minor;
      if (!at_end() && peek() == '.') {
        ++pos_;
        QM_TRY_ASSIGN(comparator.patch, parse_part("patch"));
        if (wildcard && comparator.patch) return Error::msg("a number cannot follow a wildcard");
        wildcard = wildcard || !comparator.patch;
      }
    }
    if (!at_end() && peek() == '-') {
      if (!comparator.patch) return Error::msg("a pre-release needs major.minor.patch");
      ++pos_;
      QM_TRY_ASSIGN(comparator.pre, parse_identifiers("pre-release"));
    }
    if (!at_end() && peek() == '+') {
      ++pos_;
      QM_TRY(parse_identifiers("build metadata"));
    }
    return comparator;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Result<AgentVersions> parse_agent_versions(const std::string& text) {
  auto comparators = RequirementParser(text).parse();
  if (!comparators.ok()) {
    return Error::msg("agentVersions " + qm::quoted(text) + ": " + comparators.error().display());
  }
  return AgentVersions{text, std::move(comparators).value()};
}

}  // namespace qm
