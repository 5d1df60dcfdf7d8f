// What the program and its HTTP engine library (libquillctl-http.so, the
// only code that links libcurl, OpenSSL and libidn2) share. The library is
// opened on the first request, so commands that never reach the network
// never load those libraries. Both sides are built together from this
// header; only standard-library types cross the boundary, and no exception
// does: the program carries its own copy of the C++ runtime, the library
// uses the shared one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::http_engine {

// Bumped whenever anything below changes shape.
inline constexpr int kAbiVersion = 2;

// The library's file name and the symbol that hands out its engine.
inline constexpr const char* kLibraryName = "libquillctl-http.so";
inline constexpr const char* kEntryPoint = "quillctl_http_engine";

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct ClientSettings {
  std::string user_agent;
  long timeout_ms = 0;                          // from the start of connecting until the whole body is read
  std::optional<std::string> system_ca_bundle;  // replaces the system bundle file (tests)
  std::string extra_roots_pem;                  // trusted beside the system store
  std::string identity_pem;                     // certificate chain and key; empty for none
};

struct ClientOutcome {
  enum class Fault { None, ExtraRoots, Identity, Client };
  Fault fault = Fault::None;
  std::string message;
  std::size_t extra_root_count = 0;
};

struct Exchange {
  const char* method = "GET";
  std::string url;
  HeaderPairs headers;  // in order; validated by the caller
  const std::string* body = nullptr;
  bool sends_body = false;  // a POST, PUT or PATCH sends a (possibly empty) body
  // A request that may be sent again (a GET, a POST with an idempotency
  // key) may ride on a kept-alive connection; any other gets a fresh one
  // that is closed after it.
  bool may_reuse_connection = false;
  std::size_t max_body_bytes = 0;
};

struct ExchangeOutcome {
  enum class Fault {
    None,
    BeforeHead,    // nothing usable arrived: connecting, TLS, sending, the head
    WhileBody,     // the head arrived, the body did not
    BodyTooLarge,  // the body outgrew max_body_bytes
    Resend,        // libcurl was about to send the request a second time
  };
  Fault fault = Fault::None;
  std::string message;
  long status = 0;
  HeaderPairs headers;  // names lower-cased; values not visible ASCII read as empty
  std::string body;
};

class Client {
 public:
  virtual ~Client() = default;
  // One request; its requests take turns on the client's connections.
  virtual ExchangeOutcome perform(const Exchange& exchange) noexcept = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::unique_ptr<Client> new_client(const ClientSettings& settings, ClientOutcome& outcome) noexcept = 0;
  // Every CERTIFICATE block of a PEM text; none is no error, a damaged
  // block is (its message in `error`).
  virtual bool count_certificates(const std::string& pem, std::size_t& count, std::string& error) noexcept = 0;
};

// The library's entry point: the engine for that ABI version, or null when
// the versions differ or libcurl cannot be initialised (`error` says why).
using EntryPoint = Engine* (*)(int abi_version, std::string* error);

}  // namespace qm::http_engine
