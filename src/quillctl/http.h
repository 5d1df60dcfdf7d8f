// The HTTP transport: the only way the program reaches the network. One
// shared client for the server API (system trust store plus the context's
// extra roots) and a client of its own for each agent-listener request that
// presents a client certificate (system trust store only). The clients live
// in the HTTP engine library, opened on the first send.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "qm-commands/transport.h"
#include "qm-core/result.h"
#include "quillctl/http_engine.h"

namespace qm {

// Opens the HTTP engine library (and with it libcurl, OpenSSL and libidn2)
// once per process; later calls return the first outcome. A library that
// cannot be loaded is named in the error.
Result<http_engine::Engine*> load_http_engine();

// What every client of the program shares.
struct ClientBuilder {
  std::string user_agent;
  // Counted from the start of connecting until the whole body is read.
  std::chrono::milliseconds timeout;
  // Replaces the system trust store's bundle file; for tests only.
  std::optional<std::filesystem::path> system_ca_bundle;
};

// user agent "quillctl/1.0.0-rc.2", a 300 s total limit.
ClientBuilder client_builder_with_user_agent();

class HttpTransport : public Transport {
 public:
  HttpTransport(HttpTransport&&) noexcept;
  HttpTransport& operator=(HttpTransport&&) noexcept;
  ~HttpTransport() override;

  // The server URL without trailing '/'.
  std::optional<std::string> base_url() const override;
  Result<ApiResponse> send(const ApiRequest& request) override;

  struct Impl;

 private:
  friend Result<HttpTransport> build_http_client(std::optional<std::string>, std::optional<std::string>,
                                                 const std::optional<std::filesystem::path>&, const ClientBuilder&);
  explicit HttpTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Reads the CA file (its certificates are trusted beside the system store),
// trims every trailing '/' from the server and keeps the token for the
// server API. A CA file that cannot be read or holds a damaged certificate
// block is an error here; a missing server or token, and a certificate the
// TLS library cannot read, are reported by the first send.
Result<HttpTransport> build_http_client(std::optional<std::string> server, std::optional<std::string> token,
                                        const std::optional<std::filesystem::path>& ca_cert,
                                        const ClientBuilder& builder = client_builder_with_user_agent());

}  // namespace qm
