#include "qm-commands/transport.h"

#include <strings.h>

namespace qm {

const char* method_name(ApiMethod method) {
  switch (method) {
    case ApiMethod::Get:
      return "GET";
    case ApiMethod::Post:
      return "POST";
    case ApiMethod::Put:
      return "PUT";
    case ApiMethod::Patch:
      return "PATCH";
    case ApiMethod::Delete:
      return "DELETE";
  }
  return "GET";
}

std::optional<std::string> ApiResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace qm
