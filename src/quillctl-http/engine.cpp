// The HTTP engine: libcurl with OpenSSL for TLS, built as a library of its
// own that the program opens on first use. One client is one libcurl handle;
// its connections are kept alive for the requests that allow it.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <strings.h>

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "quillctl/http_engine.h"

namespace qm::http_engine {
namespace {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using Certificates = std::vector<X509Ptr>;

// The certificate and key an identity client presents.
struct Identity {
  Certificates chain;  // leaf first
  KeyPtr key;
};

// Never prompt on the terminal for a PEM pass phrase.
int no_pass_phrase(char*, int, int, void*) { return -1; }

// Drains OpenSSL's error queue into one text.
std::string openssl_errors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown OpenSSL error" : text;
}

BioPtr memory_bio(std::string_view bytes) {
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Every CERTIFICATE block of a PEM text, in order; other blocks are skipped.
// Text without any block gives none; a damaged block fails.
bool read_pem_certificates(std::string_view bytes, Certificates& certs, std::string& error) {
  BioPtr bio = memory_bio(bytes);
  if (!bio) {
    error = openssl_errors();
    return false;
  }
  ERR_clear_error();
  for (;;) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, no_pass_phrase, nullptr);
    if (cert != nullptr) {
      certs.emplace_back(cert);
      continue;
    }
    unsigned long code = ERR_peek_last_error();
    if (code == 0 || (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE)) {
      ERR_clear_error();
      return true;
    }
    error = openssl_errors();
    return false;
  }
}

// A PEM identity: the certificate chain (leaf first) and the private key,
// which must belong to the leaf.
std::shared_ptr<const Identity> read_identity(std::string_view pem, std::string& error) {
  Certificates chain;
  if (!read_pem_certificates(pem, chain, error)) return nullptr;
  if (chain.empty()) {
    error = "client identity holds no PEM certificate";
    return nullptr;
  }
  BioPtr bio = memory_bio(pem);
  ERR_clear_error();
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, no_pass_phrase, nullptr));
  if (!key) {
    error = "client identity holds no usable PEM private key: " + openssl_errors();
    return nullptr;
  }
  if (X509_check_private_key(chain.front().get(), key.get()) != 1) {
    ERR_clear_error();
    error = "client identity: the private key does not belong to the certificate";
    return nullptr;
  }
  auto identity = std::make_shared<Identity>();
  identity->chain = std::move(chain);
  identity->key = std::move(key);
  return identity;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_http_space(std::string_view text) {
  while (!text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

// Visible ASCII and tab come through; any other value reads as empty.
std::string header_value_text(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return {};
  }
  return std::string(value);
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl reads http_proxy but leaves HTTP_PROXY alone (CGI servers set it
// from a request header); take it unless a CGI request is being served.
std::optional<std::string> upper_case_http_proxy(std::string_view url) {
  if (!(url.size() >= 7 && equals_ignoring_case(url.substr(0, 7), "http://"))) return std::nullopt;
  const char* lower = std::getenv("http_proxy");
  if (lower != nullptr && *lower != '\0') return std::nullopt;
  if (std::getenv("REQUEST_METHOD") != nullptr) return std::nullopt;
  const char* upper = std::getenv("HTTP_PROXY");
  if (upper == nullptr || *upper == '\0') return std::nullopt;
  return std::string(upper);
}

// What one transfer collects. The callbacks never throw: a failure inside
// one is noted here and ends the transfer.
struct Transfer {
  long status = 0;
  bool head_complete = false;
  HeaderPairs headers;
  std::string body;
  std::size_t max_body_bytes = 0;
  bool body_too_large = false;
  bool out_of_memory = false;
  int requests_started = 0;
};

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    std::string_view line(data, length);
    if (transfer.head_complete) return length;  // trailers
    if (line.substr(0, 5) == "HTTP/") {
      // A new head (after 100 Continue, say): only the final one is kept.
      transfer.headers.clear();
      transfer.status = 0;
      size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view code = line.substr(space + 1, 3);
        long status = 0;
        for (char c : code) {
          if (c < '0' || c > '9') break;
          status = status * 10 + (c - '0');
        }
        transfer.status = status;
      }
      return length;
    }
    if (trim_http_space(line).empty()) {
      if (transfer.status >= 200) transfer.head_complete = true;
      return length;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    transfer.headers.emplace_back(lower_ascii(trim_http_space(line.substr(0, colon))),
                                  header_value_text(trim_http_space(line.substr(colon + 1))));
    return length;
  } catch (...) {
    transfer.out_of_memory = true;
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length > transfer.max_body_bytes - std::min(transfer.max_body_bytes, transfer.body.size())) {
    transfer.body_too_large = true;
    return 0;
  }
  try {
    transfer.body.append(data, length);
  } catch (...) {
    transfer.out_of_memory = true;
    return 0;
  }
  return length;
}

// Called each time libcurl is about to put the request on a connection. A
// second call within one transfer is libcurl's own resend after a kept-alive
// connection died: refused, so one send is one request on the wire.
int on_before_request(void* user, char*, char*, int, int) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  return ++transfer.requests_started > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// The trust additions and identity one client puts into every TLS context.
struct TlsSetup {
  std::shared_ptr<const Certificates> extra_roots;
  std::shared_ptr<const Identity> identity;
};

CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) noexcept {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  const auto& setup = *static_cast<const TlsSetup*>(user);
  if (setup.extra_roots) {
    // libcurl has loaded the system store by now: these are added beside it.
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (const auto& cert : *setup.extra_roots) X509_STORE_add_cert(store, cert.get());
    ERR_clear_error();  // a root already present is no failure
  }
  if (setup.identity) {
    const auto& chain = setup.identity->chain;
    if (SSL_CTX_use_certificate(ctx, chain.front().get()) != 1) return CURLE_SSL_CERTPROBLEM;
    for (size_t i = 1; i < chain.size(); ++i) {
      if (SSL_CTX_add1_chain_cert(ctx, chain[i].get()) != 1) return CURLE_SSL_CERTPROBLEM;
    }
    if (SSL_CTX_use_PrivateKey(ctx, setup.identity->key.get()) != 1) return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

bool valid_url(const std::string& url, std::string& error) {
  std::unique_ptr<CURLU, CurlUrlFree> handle(curl_url());
  if (!handle) {
    error = "out of memory";
    return false;
  }
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK) {
    error = std::string("invalid URL: ") + curl_url_strerror(rc);
    return false;
  }
  return true;
}

class CurlClient final : public Client {
 public:
  CurlClient(ClientSettings settings, TlsSetup tls, std::unique_ptr<CURL, EasyFree> easy)
      : settings_(std::move(settings)), tls_(std::move(tls)), easy_(std::move(easy)) {}

  ExchangeOutcome perform(const Exchange& exchange) noexcept override {
    try {
      return perform_or_throw(exchange);
    } catch (const std::bad_alloc&) {
      ExchangeOutcome out;
      out.fault = ExchangeOutcome::Fault::BeforeHead;
      out.message = "out of memory";
      return out;
    } catch (...) {
      ExchangeOutcome out;
      out.fault = ExchangeOutcome::Fault::BeforeHead;
      out.message = "the HTTP engine failed";
      return out;
    }
  }

 private:
  ExchangeOutcome perform_or_throw(const Exchange& exchange) {
    std::lock_guard lock(mutex_);
    ExchangeOutcome out;
    auto fail = [&](ExchangeOutcome::Fault fault, std::string message) {
      out.fault = fault;
      out.message = std::move(message);
      return std::move(out);
    };
    std::string url_error;
    if (!valid_url(exchange.url, url_error)) return fail(ExchangeOutcome::Fault::BeforeHead, url_error);

    CURL* easy = easy_.get();
    curl_easy_reset(easy);  // keeps the live connections

    SlistPtr list;
    auto append = [&](const std::string& line) {
      curl_slist* next = curl_slist_append(list.get(), line.c_str());
      if (next != nullptr) {
        (void)list.release();
        list.reset(next);
      }
      return next != nullptr;
    };
    bool has_content_type = false, has_expect = false;
    for (const auto& [name, value] : exchange.headers) {
      has_content_type = has_content_type || equals_ignoring_case(name, "content-type");
      has_expect = has_expect || equals_ignoring_case(name, "expect");
      // "name;" is libcurl's spelling of a header with an empty value.
      if (!append(value.empty() ? name + ";" : name + ": " + value)) throw std::bad_alloc();
    }
    // Without these libcurl would add a form content type and "Expect:
    // 100-continue" to bodies of its own accord.
    if (!has_content_type && !append("Content-Type:")) throw std::bad_alloc();
    if (!has_expect && !append("Expect:")) throw std::bad_alloc();

    Transfer transfer;
    transfer.max_body_bytes = exchange.max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, exchange.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A path segment such as ".." reaches the service as encoded instead of
    // being resolved into another endpoint.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, settings_.timeout_ms);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_before_request);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    if (!exchange.may_reuse_connection) {
      // Neither an older connection nor a later request shares this one.
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    // Each TLS context gets its own store, so extra roots stay with the
    // client they were given to.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (settings_.system_ca_bundle) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.system_ca_bundle->c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (tls_.extra_roots || tls_.identity) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &tls_);
    }
    const auto proxy = upper_case_http_proxy(exchange.url);
    if (proxy) curl_easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());

    if (std::strcmp(exchange.method, "GET") == 0 && exchange.body == nullptr) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, exchange.method);
    }
    if (exchange.sends_body || exchange.body != nullptr) {
      const std::string& bytes = exchange.body != nullptr ? *exchange.body : empty_body_;
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes.data());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());

    CURLcode rc = curl_easy_perform(easy);
    if (transfer.out_of_memory) throw std::bad_alloc();
    if (transfer.body_too_large) {
      return fail(ExchangeOutcome::Fault::BodyTooLarge, "answer body too large");
    }
    if (transfer.requests_started > 1) {
      // What went wrong on the first connection is what the caller sees.
      return fail(ExchangeOutcome::Fault::Resend, "the connection closed before an answer arrived");
    }
    if (rc != CURLE_OK) {
      std::string cause = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc);
      // A failure while the body is read carries no method or URL.
      return fail(transfer.head_complete ? ExchangeOutcome::Fault::WhileBody : ExchangeOutcome::Fault::BeforeHead,
                  std::move(cause));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    out.status = status;
    out.headers = std::move(transfer.headers);
    out.body = std::move(transfer.body);
    return out;
  }

  ClientSettings settings_;
  TlsSetup tls_;
  std::unique_ptr<CURL, EasyFree> easy_;
  std::mutex mutex_;
  const std::string empty_body_;
};

class CurlEngine final : public Engine {
 public:
  std::unique_ptr<Client> new_client(const ClientSettings& settings, ClientOutcome& outcome) noexcept override {
    try {
      TlsSetup tls;
      if (!settings.extra_roots_pem.empty()) {
        Certificates roots;
        if (!read_pem_certificates(settings.extra_roots_pem, roots, outcome.message)) {
          outcome.fault = ClientOutcome::Fault::ExtraRoots;
          return nullptr;
        }
        outcome.extra_root_count = roots.size();
        if (!roots.empty()) tls.extra_roots = std::make_shared<const Certificates>(std::move(roots));
      }
      if (!settings.identity_pem.empty()) {
        tls.identity = read_identity(settings.identity_pem, outcome.message);
        if (!tls.identity) {
          outcome.fault = ClientOutcome::Fault::Identity;
          return nullptr;
        }
      }
      std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
      if (!easy) {
        outcome.fault = ClientOutcome::Fault::Client;
        outcome.message = "cannot create an HTTP client: libcurl handle allocation failed";
        return nullptr;
      }
      return std::make_unique<CurlClient>(settings, std::move(tls), std::move(easy));
    } catch (...) {
      outcome.fault = ClientOutcome::Fault::Client;
      outcome.message = "out of memory";
      return nullptr;
    }
  }

  bool count_certificates(const std::string& pem, std::size_t& count, std::string& error) noexcept override {
    try {
      Certificates certs;
      if (!read_pem_certificates(pem, certs, error)) return false;
      count = certs.size();
      return true;
    } catch (...) {
      error = "out of memory";
      return false;
    }
  }
};

}  // namespace
}  // namespace qm::http_engine

extern "C" __attribute__((visibility("default"))) qm::http_engine::Engine* quillctl_http_engine(int abi_version,
                                                                                                std::string* error) {
  using namespace qm::http_engine;
  if (abi_version != kAbiVersion) {
    if (error) *error = "the HTTP engine library belongs to another build of quillctl";
    return nullptr;
  }
  static CURLcode outcome = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (outcome != CURLE_OK) {
    if (error) *error = std::string("cannot initialise libcurl: ") + curl_easy_strerror(outcome);
    return nullptr;
  }
  static CurlEngine engine;
  return &engine;
}
