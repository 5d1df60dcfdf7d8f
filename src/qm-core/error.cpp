#include "qm-core/error.h"

#include <cstring>

#include <fmt/format.h>

namespace qm {

std::string os_error_text(int os_error) {
  char buf[256];
  // GNU strerror_r returns the message pointer, which may not be buf.
  const char* text = strerror_r(os_error, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, os_error);
}

std::string IoError::message() const {
  if (!text_.empty()) return text_;
  return os_error_text(os_error_);
}

std::string Error::display() const {
  if (!contexts_.empty()) return contexts_.back()->message();
  return inner_->message();
}

std::string Error::display_alternate() const {
  std::string out;
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += (*it)->message();
    out += ": ";
  }
  out += inner_->message();
  return out;
}

}  // namespace qm
