#include "quillctl/pem_certificates.h"

#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "qm-core/base64.h"

namespace qm {
namespace {

// The labels the TLS library reads as a certificate.
constexpr std::string_view kLabels[] = {"CERTIFICATE", "X509 CERTIFICATE"};

// One line of the text without its end of line and trailing blanks.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  bool next(std::string_view& line) {
    if (done_) return false;
    const std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return true;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

std::string_view certificate_label(std::string_view line) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  if (!line.starts_with(kBegin) || !line.ends_with(kDashes) || line.size() < kBegin.size() + kDashes.size()) return {};
  const std::string_view label = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
  for (std::string_view known : kLabels) {
    if (label == known) return known;
  }
  return {};
}

// A DER SEQUENCE whose length fits in what was decoded. An indefinite
// length is left to the TLS library.
bool is_der_sequence(std::string_view der) {
  if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return false;
  const auto first = static_cast<unsigned char>(der[1]);
  if (first == 0x80) return true;
  std::size_t length = first;
  std::size_t header = 2;
  if (first > 0x80) {
    const std::size_t count = first - 0x80;
    if (count > 4 || der.size() < 2 + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
    header += count;
  }
  return length <= der.size() - header;
}

// The body of one block up to its END line: its base64 must decode to a
// DER SEQUENCE. A block with header lines (key: value) is left to the TLS
// library, which knows their rules.
Status check_block(Lines& lines, std::string_view label, int number) {
  const std::string end = fmt::format("-----END {}-----", label);
  std::string base64;
  std::string_view line;
  while (lines.next(line)) {
    if (line == end) {
      if (base64.empty()) return Error::msg(fmt::format("certificate block {} is empty", number));
      auto der = decode_base64(base64);
      if (!der.ok()) return std::move(der).error().context(fmt::format("certificate block {}", number));
      if (!is_der_sequence(*der))
        return Error::msg(fmt::format("certificate block {} holds no DER certificate", number));
      return ok_status();
    }
    const std::size_t before = base64.size();
    base64.resize(before + line.size());
    std::size_t kept = before;
    for (char c : line) {
      if (c == ':') return ok_status();
      if (c != ' ' && c != '\t' && c != '\r') base64[kept++] = c;
    }
    base64.resize(kept);
  }
  return Error::msg(fmt::format("certificate block {} has no END line", number));
}

}  // namespace

Status check_pem_certificates(std::string_view pem) {
  Lines lines(pem);
  std::string_view line;
  int number = 0;
  while (lines.next(line)) {
    const std::string_view label = certificate_label(line);
    if (label.empty()) continue;
    QM_TRY(check_block(lines, label, ++number));
  }
  return ok_status();
}

}  // namespace qm
