// Absolute URLs as browsers read them (the WHATWG URL Standard, without base
// URLs and without the file-scheme quirks of Windows drive letters): scheme
// and host in their serialised forms, default ports dropped, dot segments
// resolved, and the characters outside each component's set percent-encoded.
// One URL layer for the whole program: journey imports take hosts from it,
// enrollment builds listener URLs with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm-core/result.h"

namespace qm {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  // The serialised host: lower-case ASCII domain (punycode for other
  // labels), dotted IPv4, IPv6 in brackets, or an opaque host. None for URLs
  // such as about:blank or mailto:x; an empty text for file:/// and a
  // non-special URL with an empty authority ("x://").
  std::optional<std::string> host;
  std::optional<uint16_t> port;  // none when absent or the scheme's default
  std::string path;              // "/a/b", or the opaque path ("blank")
  bool opaque_path = false;
  std::optional<std::string> query;     // without the '?'
  std::optional<std::string> fragment;  // without the '#'

  // The whole URL in its serialised form ("href").
  std::string serialize() const;
  // host, then ":port" when there is a port; empty without a host.
  std::string host_and_port() const;
  // Sets or clears the port; the scheme's default port clears it.
  void set_port(std::optional<uint16_t> new_port);
};

// Parses an absolute URL. A relative reference, a bad host or a bad port is
// the error "invalid URL {quoted input}: {reason}".
Result<Url> parse_url(std::string_view input);

// The default port of a special scheme: http and ws 80, https and wss 443,
// ftp 21; none otherwise.
std::optional<uint16_t> default_port(std::string_view scheme);

// Whether the URL text names a port of its own, a default port included
// ("http://h:80/" does, "http://h/" does not). False for text that is no URL.
bool has_explicit_port(std::string_view input);

}  // namespace qm
