// Base64 of RFC 4648, standard alphabet with '=' padding, decoded strictly:
// the length is a multiple of four, padding only at the end, no white space,
// and the unused bits of the last character are zero, so every byte string
// has exactly one accepted form.
#pragma once

#include <string>
#include <string_view>

#include "qm-core/result.h"

namespace qm {

// The decoded bytes, or "invalid base64: {reason}".
Result<std::string> decode_base64(std::string_view text);

std::string encode_base64(std::string_view bytes);

}  // namespace qm
