// A private certificate authority made in memory for tests, and the server
// and client certificates it signs (EC P-256, valid from an hour ago for a
// day). Everything is PEM text; write it where a server or client wants a
// file.
#pragma once

#include <memory>
#include <string>

namespace qm::test {

struct PemPair {
  std::string cert_pem;
  std::string key_pem;  // unencrypted PKCS#8
};

class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "quillctl test CA");
  ~TestCa();
  TestCa(TestCa&&) noexcept;
  TestCa& operator=(TestCa&&) noexcept;

  // The CA's own certificate: what a client trusts.
  const std::string& cert_pem() const;
  const std::string& key_pem() const;

  // A server certificate for "localhost", 127.0.0.1 and ::1.
  PemPair issue_server(const std::string& common_name = "localhost") const;
  // A client certificate for mutual TLS (the common name identifies it).
  PemPair issue_client(const std::string& common_name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes the text to the file, replacing it; aborts the test run on failure.
void write_text_file(const std::string& path, const std::string& text);

}  // namespace qm::test
