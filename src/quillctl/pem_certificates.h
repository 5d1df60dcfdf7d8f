// A look at a CA bundle without the TLS library: every certificate block of
// a PEM text must be whole, its base64 must decode and what it holds must be
// a DER SEQUENCE. The TLS library still parses the certificates when the
// first request is sent; this only lets a damaged file stop a command that
// never sends one. Text outside certificate blocks is not looked at.
#pragma once

#include <string_view>

#include "qm-core/result.h"

namespace qm {

// Ok for a text whose certificate blocks all look sound, including one
// that holds none; otherwise why the first damaged block is not a
// certificate, e.g. "certificate block 2 has no END line".
Status check_pem_certificates(std::string_view pem);

}  // namespace qm
