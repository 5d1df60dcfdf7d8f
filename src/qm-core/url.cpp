#include "qm-core/url.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "qm-core/ascii.h"
#include "qm-core/text.h"

namespace qm {
namespace {

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The percent-encode sets of the standard, from the smallest up.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  auto any_of = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return any_of(" \"<>`");
    case EncodeSet::Query:
      return any_of(" \"#<>");
    case EncodeSet::SpecialQuery:
      return any_of(" \"#<>'");
    case EncodeSet::Path:
      return any_of(" \"#<>?`{}");
    case EncodeSet::Userinfo:
      return any_of(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_encode_set(c, set)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) && is_ascii_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Hosts

bool is_forbidden_host_char(char c) {
  return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}
bool is_forbidden_domain_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || u < 0x20 || c == '%' || u == 0x7F;
}

// libidn2, loaded only when a host name is not ASCII, so the program does not
// map it at start-up.
using Idn2Lookup = int (*)(const uint8_t*, uint8_t**, int);
using Idn2Free = void (*)(void*);
struct Idn2 {
  Idn2Lookup lookup = nullptr;
  Idn2Free release = nullptr;
};
const Idn2& idn2() {
  static Idn2 lib;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = ::dlopen("libidn2.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    lib.lookup = reinterpret_cast<Idn2Lookup>(::dlsym(handle, "idn2_lookup_u8"));
    lib.release = reinterpret_cast<Idn2Free>(::dlsym(handle, "idn2_free"));
    if (lib.release == nullptr) lib.lookup = nullptr;
  });
  return lib;
}

// UTS #46 ToASCII, nontransitional, as browsers do.
Result<std::string> domain_to_ascii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    std::string out = domain;
    out = ascii_lower(out);
    return out;
  }
  if (!is_valid_utf8(domain)) return Error::msg("host is not UTF-8");
  const Idn2& lib = idn2();
  if (lib.lookup == nullptr) return Error::msg("internationalised host names need libidn2");
  constexpr int kNfcInput = 1;
  constexpr int kNontransitional = 8;
  uint8_t* converted = nullptr;
  if (lib.lookup(reinterpret_cast<const uint8_t*>(domain.c_str()), &converted, kNfcInput | kNontransitional) != 0 ||
      converted == nullptr) {
    return Error::msg("host is no valid international domain name");
  }
  std::string out(reinterpret_cast<const char*>(converted));
  lib.release(converted);
  out = ascii_lower(out);
  return out;
}

// One IPv4 part: decimal, 0x-hexadecimal or 0-octal.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_digit_value(c);
    } else if (is_ascii_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // stays too large, never wraps
  }
  return value;
}

// Whether the last label is a number, which makes the host an IPv4 address.
// The labels of a host; one empty label after a final '.' is dropped.
std::vector<std::string_view> host_labels(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool ends_in_number(std::string_view host) {
  const std::vector<std::string_view> parts = host_labels(host);
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

Result<std::string> parse_ipv4(std::string_view host) {
  const std::vector<std::string_view> parts = host_labels(host);
  if (parts.size() > 4) return Error::msg("IPv4 address with more than four parts");
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return Error::msg("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Error::msg("IPv4 address part above 255");
  }
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Error::msg("IPv4 address out of range");
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

Result<std::string> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> pieces{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t i = 0;
  auto bad = [] { return Error::msg("invalid IPv6 address"); };
  if (i < input.size() && input[i] == ':') {
    if (input.size() < 2 || input[1] != ':') return bad();
    i += 2;
    compress = ++piece;
  }
  while (i < input.size()) {
    if (piece == 8) return bad();
    if (input[i] == ':') {
      if (compress) return bad();
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && i < input.size() && is_ascii_hex_digit(input[i])) {
      value = value * 16 + hex_digit_value(input[i]);
      ++i;
      ++length;
    }
    if (i < input.size() && input[i] == '.') {
      // An IPv4 tail fills the last two pieces.
      if (length == 0 || piece > 6) return bad();
      i -= length;
      size_t numbers_seen = 0;
      while (i < input.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[i] != '.' || numbers_seen >= 4) return bad();
          ++i;
        }
        if (i >= input.size() || !is_ascii_digit(input[i])) return bad();
        while (i < input.size() && is_ascii_digit(input[i])) {
          const unsigned digit = input[i] - '0';
          if (!ipv4_piece) {
            ipv4_piece = digit;
          } else if (*ipv4_piece == 0) {
            return bad();
          } else {
            *ipv4_piece = *ipv4_piece * 10 + digit;
          }
          if (*ipv4_piece > 255) return bad();
          ++i;
        }
        pieces[piece] = static_cast<uint16_t>(pieces[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    }
    if (i < input.size() && input[i] == ':') {
      ++i;
      if (i >= input.size()) return bad();
    } else if (i < input.size()) {
      return bad();
    }
    if (length == 0) return bad();
    pieces[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  // Serialise with the longest run of two or more zero pieces compressed.
  size_t best_start = 8, best_length = 1;
  for (size_t s = 0; s < 8;) {
    size_t e = s;
    while (e < 8 && pieces[e] == 0) ++e;
    if (e - s > best_length) {
      best_start = s;
      best_length = e - s;
    }
    s = e == s ? s + 1 : e;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (size_t p = 0; p < 8; ++p) {
    if (ignore0 && pieces[p] == 0) continue;
    ignore0 = false;
    if (p == best_start) {
      out += p == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", pieces[p]);
    if (p != 7) out += ':';
  }
  out += ']';
  return out;
}

Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return Error::msg("unclosed IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (char c : input) {
      if (c != '%' && is_forbidden_host_char(c)) return Error::msg("forbidden character in host");
    }
    return percent_encode(input, EncodeSet::C0Control);
  }
  QM_TRY_ASSIGN(std::string ascii, domain_to_ascii(percent_decode(input)));
  if (ascii.empty()) return Error::msg("empty host");
  for (char c : ascii) {
    if (is_forbidden_domain_char(c)) return Error::msg("forbidden character in host");
  }
  if (ends_in_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

// ---------------------------------------------------------------------------
// Paths

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string lower(s);
  lower = ascii_lower(lower);
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A hierarchical path as its segments joined with '/', each percent-encoded
// and dot segments resolved.
std::string parse_path(std::string_view input, bool special) {
  std::vector<std::string> segments;
  size_t start = 0;
  if (!input.empty() && (input[0] == '/' || (special && input[0] == '\\'))) start = 1;
  for (size_t i = start; i <= input.size(); ++i) {
    const bool end = i == input.size();
    if (!end && input[i] != '/' && !(special && input[i] == '\\')) continue;
    const std::string_view segment = input.substr(start, i - start);
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (end) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (end) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, EncodeSet::Path));
    }
    start = i + 1;
  }
  std::string out;
  for (const std::string& s : segments) out += "/" + s;
  return out;
}

// ---------------------------------------------------------------------------

// The input with leading and trailing C0 controls and spaces removed, and
// every tab and line break dropped.
std::string clean_input(std::string_view input) {
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : input.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

struct Authority {
  std::string_view userinfo;
  bool has_userinfo = false;
  std::string_view host;
  std::optional<std::string_view> port;  // the text after ':', possibly empty
};

Authority split_authority(std::string_view text) {
  Authority a;
  const size_t at = text.rfind('@');
  if (at != std::string_view::npos) {
    a.userinfo = text.substr(0, at);
    a.has_userinfo = true;
    text.remove_prefix(at + 1);
  }
  // A ':' inside brackets belongs to an IPv6 address.
  size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') in_brackets = true;
    if (text[i] == ']') in_brackets = false;
    if (text[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  a.host = text.substr(0, colon);
  if (colon != std::string_view::npos) a.port = text.substr(colon + 1);
  return a;
}

struct SchemeSplit {
  std::string scheme;
  std::string_view rest;
};

std::optional<SchemeSplit> split_scheme(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text[0])) return std::nullopt;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      SchemeSplit s{std::string(text.substr(0, i)), text.substr(i + 1)};
      s.scheme = ascii_lower(s.scheme);
      return s;
    }
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// Where the authority ends: at '/', '?', '#' (and '\' for special schemes).
size_t authority_end(std::string_view rest, bool special) {
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) return i;
  }
  return rest.size();
}

Result<Url> parse_clean(std::string_view text) {
  auto split = split_scheme(text);
  if (!split) return Error::msg("relative URL without a base");
  Url url;
  url.scheme = std::move(split->scheme);
  std::string_view rest = split->rest;
  const bool special = is_special(url.scheme);
  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };

  // The query and fragment come off first; what remains is authority and path.
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  std::optional<std::string_view> query;
  if (question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }

  bool has_authority = false;
  if (url.scheme == "file") {
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      rest.remove_prefix(2);
      has_authority = true;
    }
  } else if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    const size_t end = authority_end(rest, special);
    const Authority a = split_authority(rest.substr(0, end));
    rest.remove_prefix(end);
    if (a.has_userinfo) {
      const size_t colon = a.userinfo.find(':');
      url.username = percent_encode(a.userinfo.substr(0, colon), EncodeSet::Userinfo);
      if (colon != std::string_view::npos) {
        url.password = percent_encode(a.userinfo.substr(colon + 1), EncodeSet::Userinfo);
      }
    }
    if (a.port && !a.port->empty()) {
      if (!std::all_of(a.port->begin(), a.port->end(), is_ascii_digit)) return Error::msg("invalid port");
      uint32_t value = 0;
      for (char c : *a.port) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return Error::msg("port out of range");
      }
      url.port = static_cast<uint16_t>(value);
    }
    if (a.host.empty()) {
      if (special && url.scheme != "file") return Error::msg("empty host");
      if ((a.has_userinfo || url.port) && url.scheme != "file") return Error::msg("credentials or port without a host");
      url.host = "";
    } else {
      QM_TRY_ASSIGN(std::string host, parse_host(a.host, special));
      if (url.scheme == "file" && host == "localhost") host.clear();
      url.host = std::move(host);
    }
    if (url.scheme == "file") {
      url.username.clear();
      url.password.clear();
      url.port.reset();
    }
    url.set_port(url.port);
  } else if (url.scheme == "file") {
    url.host = "";
  }

  if (!special && !has_authority && (rest.empty() || rest.front() != '/')) {
    url.opaque_path = true;
    url.path = percent_encode(rest, EncodeSet::C0Control);
  } else if (!special && rest.empty()) {
    url.path.clear();
  } else {
    url.path = parse_path(rest, special);
    if (special && url.path.empty()) url.path = "/";
  }
  if (query) url.query = percent_encode(*query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  return url;
}

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

void Url::set_port(std::optional<uint16_t> new_port) {
  port = new_port && new_port != default_port(scheme) ? new_port : std::nullopt;
}

std::string Url::host_and_port() const {
  if (!host) return {};
  return port ? fmt::format("{}:{}", *host, *port) : *host;
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += host_and_port();
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";  // keeps "//x" a path, not an authority
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view input) {
  auto parsed = parse_clean(clean_input(input));
  if (!parsed.ok()) {
    return Error::msg(
        fmt::format("invalid URL {}: {}", qm::quoted(std::string(input)), parsed.error().display_alternate()));
  }
  return parsed;
}

bool has_explicit_port(std::string_view input) {
  const std::string text = clean_input(input);
  auto split = split_scheme(text);
  if (!split || !parse_clean(text).ok()) return false;
  const bool special = is_special(split->scheme);
  std::string_view rest = split->rest;
  size_t slashes = 0;
  while (slashes < rest.size() && (rest[slashes] == '/' || (special && rest[slashes] == '\\'))) ++slashes;
  if (slashes < 2 && !(special && split->scheme != "file")) return false;
  rest.remove_prefix(slashes);
  const Authority a = split_authority(rest.substr(0, authority_end(rest, special)));
  return a.port.has_value() && !a.port->empty();
}

}  // namespace qm
