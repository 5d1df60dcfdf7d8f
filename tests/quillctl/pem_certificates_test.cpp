#include "quillctl/pem_certificates.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tls_fixtures.h"

namespace qm {
namespace {

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string block(const std::string& label, const std::string& body) {
  return "-----BEGIN " + label + "-----\n" + body + "\n-----END " + label + "-----\n";
}

TEST(PemCertificates, SoundBundlesPass) {
  test::TestCa ca;
  test::TestCa other;
  const std::string cert = ca.cert_pem();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nothing at all", ""},
      {"notes without any block", "just some notes\n"},
      {"one certificate", cert},
      {"two certificates and notes between", cert + "a second root:\n" + other.cert_pem()},
      {"windows line ends", with_crlf(cert)},
      {"a key beside the certificate", cert + ca.key_pem()},
      {"no line end after the last line", cert.substr(0, cert.size() - 1)},
      {"a block of another kind with anything in it", block("NOTES", "not base64!")},
      // A SEQUENCE that is no certificate is for the TLS library to refuse.
      {"a small sequence", block("CERTIFICATE", "MAMCAQE=")},
  };
  for (const auto& [name, pem] : cases) {
    SCOPED_TRACE(name);
    auto checked = check_pem_certificates(pem);
    EXPECT_TRUE(checked.ok()) << checked.error().display_alternate();
  }
}

TEST(PemCertificates, DamagedBlocksAreNamed) {
  test::TestCa ca;
  const std::string cert = ca.cert_pem();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {block("CERTIFICATE", "not base64 at all!"),
       "certificate block 1: invalid base64: length 15 is not a multiple of 4"},
      {block("CERTIFICATE", "MIIB"), "certificate block 1 holds no DER certificate"},
      {block("CERTIFICATE", "AAAA"), "certificate block 1 holds no DER certificate"},
      {block("X509 CERTIFICATE", "MAVhYmM="), "certificate block 1 holds no DER certificate"},
      {"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", "certificate block 1 is empty"},
      {cert.substr(0, cert.find("-----END")), "certificate block 1 has no END line"},
      {cert + block("CERTIFICATE", "MII*"), "certificate block 2: invalid base64: invalid byte 42 at offset 3"},
      {block("CERTIFICATE", "MAMCAQE=") + "\n-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END X509 CERTIFICATE-----\n",
       "certificate block 2 has no END line"},
  };
  for (const auto& [pem, message] : cases) {
    SCOPED_TRACE(pem);
    auto checked = check_pem_certificates(pem);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().display_alternate(), message);
  }
}

}  // namespace
}  // namespace qm
