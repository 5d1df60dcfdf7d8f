#include "qm-mib/parser.h"

#include <iterator>
#include <utility>

namespace qm {
namespace {

struct RootName {
  std::string_view name;
  std::string_view oid;
};

constexpr RootName kRoots[] = {
    {"ccitt", "0"},
    {"iso", "1"},
    {"joint-iso-ccitt", "2"},
    {"zeroDotZero", "0.0"},
    {"org", "1.3"},
    {"dod", "1.3.6"},
    {"internet", "1.3.6.1"},
    {"directory", "1.3.6.1.1"},
    {"mgmt", "1.3.6.1.2"},
    {"mib-2", "1.3.6.1.2.1"},
    {"system", "1.3.6.1.2.1.1"},
    {"interfaces", "1.3.6.1.2.1.2"},
    {"transmission", "1.3.6.1.2.1.10"},
    {"experimental", "1.3.6.1.3"},
    {"private", "1.3.6.1.4"},
    {"enterprises", "1.3.6.1.4.1"},
    {"security", "1.3.6.1.5"},
    {"snmpV2", "1.3.6.1.6"},
    {"snmpDomains", "1.3.6.1.6.1"},
    {"snmpProxys", "1.3.6.1.6.2"},
    {"snmpModules", "1.3.6.1.6.3"},
};

// The construct keywords that follow a defined name, besides the two-word
// "OBJECT IDENTIFIER".
constexpr std::string_view kMacros[] = {
    "OBJECT-TYPE",  "MODULE-IDENTITY",    "OBJECT-IDENTITY",   "NOTIFICATION-TYPE",  "TRAP-TYPE",
    "OBJECT-GROUP", "NOTIFICATION-GROUP", "MODULE-COMPLIANCE", "AGENT-CAPABILITIES",
};

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of a digit string, or nothing above 4294967295 (read with
// saturation, so a long string cannot overflow).
std::optional<uint32_t> sub_id_value(std::string_view digits) {
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool is_word(const std::vector<MibToken>& tokens, size_t i) {
  return i < tokens.size() && tokens[i].kind == MibTokenKind::Word;
}

// The construct of a definition head at token i and where its body starts.
struct Head {
  std::string_view macro_name;
  size_t body_start;
};

std::optional<Head> definition_head(const std::vector<MibToken>& tokens, size_t i) {
  std::string_view name = tokens[i].text;
  if (name.empty() || name[0] < 'a' || name[0] > 'z' || !is_word(tokens, i + 1)) return std::nullopt;
  std::string_view keyword = tokens[i + 1].text;
  for (std::string_view macro : kMacros) {
    if (keyword == macro) return Head{macro, i + 2};
  }
  if (keyword == "OBJECT" && i + 3 < tokens.size() && tokens[i + 2].is_word("IDENTIFIER") &&
      tokens[i + 3].is_symbol("::=")) {
    return Head{"OBJECT IDENTIFIER", i + 3};
  }
  return std::nullopt;
}

}  // namespace

bool is_mib_root_name(std::string_view name) { return mib_root_oid(name).has_value(); }

std::optional<std::string_view> mib_root_oid(std::string_view name) {
  for (const auto& root : kRoots) {
    if (root.name == name) return root.oid;
  }
  return std::nullopt;
}

MibValueList read_mib_value_list(const MibToken* tokens, size_t count) {
  MibValueList list;
  auto note_oversized = [&](std::string_view digits) {
    if (!list.oversized_sub_id) list.oversized_sub_id = digits;
  };
  size_t p = 0;
  while (p < count) {
    const MibToken& token = tokens[p];
    if (token.kind != MibTokenKind::Word) {
      ++p;
      continue;
    }
    if (is_digits(token.text)) {
      if (auto value = sub_id_value(token.text)) {
        list.sub_ids.push_back(*value);
      } else {
        note_oversized(token.text);
      }
      ++p;
      continue;
    }
    if (p + 1 < count && tokens[p + 1].is_symbol("(")) {
      // name(number): a root in the first place is the parent; any other
      // name gives only its number.
      if (p + 2 < count && tokens[p + 2].kind == MibTokenKind::Word && is_digits(tokens[p + 2].text)) {
        if (auto value = sub_id_value(tokens[p + 2].text)) {
          if (p == 0 && is_mib_root_name(token.text)) {
            list.parent = token.text;
          } else {
            list.sub_ids.push_back(*value);
          }
        } else {
          note_oversized(tokens[p + 2].text);
        }
      }
      p += 4;
      continue;
    }
    if (p == 0) list.parent = token.text;
    ++p;
  }
  return list;
}

MibFileDefinitions parse_mib_text(std::string_view label, std::string_view text) {
  MibFileDefinitions out;
  std::vector<MibToken> tokens = tokenize_mib(text);
  std::string_view module = label;
  size_t i = 0;
  const size_t n = tokens.size();
  while (i < n) {
    const MibToken& token = tokens[i];
    if (token.kind != MibTokenKind::Word) {
      ++i;
      continue;
    }
    if (i + 1 < n && tokens[i + 1].is_word("DEFINITIONS")) {
      module = token.text;
      out.modules.push_back(module);
    }
    if (token.text == "IMPORTS") {
      while (i < n && !tokens[i].is_symbol(";")) ++i;
      ++i;
      continue;
    }
    std::optional<Head> head = definition_head(tokens, i);
    if (!head) {
      ++i;
      continue;
    }
    size_t assign = head->body_start;
    while (assign < n && !tokens[assign].is_symbol("::=")) ++assign;
    if (assign == n) break;
    size_t after = assign + 1;
    if (after >= n || !tokens[after].is_symbol("{")) {
      // A value that is no braced list (an SMIv1 trap number): no definition.
      i = after;
      continue;
    }
    size_t close = after + 1;
    while (close < n && !tokens[close].is_symbol("}")) ++close;
    MibValueList list = read_mib_value_list(tokens.data() + after + 1, close - after - 1);
    MibDefinition def;
    def.module = module;
    def.name = token.text;
    def.sub_ids = std::move(list.sub_ids);
    // The parse never looks back, so the body tokens can be moved out.
    def.body.assign(std::make_move_iterator(tokens.begin() + static_cast<std::ptrdiff_t>(head->body_start)),
                    std::make_move_iterator(tokens.begin() + static_cast<std::ptrdiff_t>(assign)));
    def.parent = std::move(list.parent);
    def.macro_name = head->macro_name;
    def.oversized_sub_id = std::move(list.oversized_sub_id);
    out.definitions.push_back(std::move(def));
    i = close + 1;
  }
  return out;
}

}  // namespace qm
