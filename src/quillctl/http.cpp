#include "quillctl/http.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "qm-core/file.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUserAgent = "quillctl/1.0.0-rc.2";
constexpr std::chrono::milliseconds kRequestTimeout{300'000};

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
Result<Certificates> read_pem_certificates(std::string_view bytes) {
  Certificates certs;
  BioPtr bio = memory_bio(bytes);
  if (!bio) return Error::msg(openssl_errors());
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
      return certs;
    }
    return Error::msg(openssl_errors());
  }
}

// A PEM identity: the certificate chain (leaf first) and the private key,
// which must belong to the leaf.
Result<std::shared_ptr<const Identity>> read_identity(std::string_view pem) {
  QM_TRY_ASSIGN(Certificates chain, read_pem_certificates(pem));
  if (chain.empty()) return Error::msg("client identity holds no PEM certificate");
  BioPtr bio = memory_bio(pem);
  ERR_clear_error();
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, no_pass_phrase, nullptr));
  if (!key) return Error::msg("client identity holds no usable PEM private key: " + openssl_errors());
  if (X509_check_private_key(chain.front().get(), key.get()) != 1) {
    ERR_clear_error();
    return Error::msg("client identity: the private key does not belong to the certificate");
  }
  auto identity = std::make_shared<Identity>();
  identity->chain = std::move(chain);
  identity->key = std::move(key);
  return std::shared_ptr<const Identity>(std::move(identity));
}

std::string trim_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// RFC 9110 token characters.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// No control character other than tab: a line break would smuggle in
// another header.
bool is_header_value(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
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

// An absolute http(s) URL, or the reason it is not one.
Status check_url(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlFree> handle(curl_url());
  if (!handle) return Error::msg("out of memory");
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK) return Error::msg(fmt::format("invalid URL: {}", curl_url_strerror(rc)));
  return {};
}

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

// What one transfer collects.
struct Exchange {
  long status = 0;
  bool head_complete = false;
  Headers headers;
  std::string body;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (exchange.head_complete) return length;  // trailers
  if (line.substr(0, 5) == "HTTP/") {
    // A new head (after 100 Continue, say): only the final one is kept.
    exchange.headers.clear();
    exchange.status = 0;
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      long status = 0;
      for (char c : code) {
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
      }
      exchange.status = status;
    }
    return length;
  }
  if (trim_http_space(line).empty()) {
    if (exchange.status >= 200) exchange.head_complete = true;
    return length;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  exchange.headers.emplace_back(lower_ascii(trim_http_space(line.substr(0, colon))),
                                header_value_text(trim_http_space(line.substr(colon + 1))));
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->body.append(data, size * count);
  return size * count;
}

// The trust additions and identity one client puts into every TLS context.
struct TlsSetup {
  std::shared_ptr<const Certificates> extra_roots;
  std::shared_ptr<const Identity> identity;
};

CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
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

// One libcurl easy handle: its connections are reused across requests, so
// requests on it take turns.
class CurlClient {
 public:
  static Result<std::unique_ptr<CurlClient>> create(const ClientBuilder& builder, TlsSetup tls) {
    QM_TRY(ensure_curl_initialised());
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) return Error::msg("cannot create an HTTP client: libcurl handle allocation failed");
    return std::unique_ptr<CurlClient>(new CurlClient(builder, std::move(tls), std::move(easy)));
  }

  // `label` is "METHOD URL", the context of a failure before the answer's
  // head arrives.
  Result<ApiResponse> perform(ApiMethod method, const std::string& url, const Headers& headers,
                              const std::optional<std::string>& body, const std::string& label) {
    std::lock_guard lock(mutex_);
    CURL* easy = easy_.get();
    curl_easy_reset(easy);  // keeps the live connections

    auto fail_before_head = [&](Error error) { return std::move(error).context(label); };
    if (auto valid = check_url(url); !valid.ok()) return fail_before_head(std::move(valid).error());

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
    for (const auto& [name, value] : headers) {
      if (!is_header_name(name)) {
        return fail_before_head(Error::msg(fmt::format("invalid HTTP header name \"{}\"", name)));
      }
      if (!is_header_value(value)) {
        return fail_before_head(Error::msg(fmt::format("invalid HTTP header value for {}", name)));
      }
      has_content_type = has_content_type || equals_ignoring_case(name, "content-type");
      has_expect = has_expect || equals_ignoring_case(name, "expect");
      // "name;" is libcurl's spelling of a header with an empty value.
      if (!append(value.empty() ? name + ";" : name + ": " + value)) return Error::msg("out of memory");
    }
    // Without these libcurl would add a form content type and "Expect:
    // 100-continue" to bodies of its own accord.
    if (!has_content_type && !append("Content-Type:")) return Error::msg("out of memory");
    if (!has_expect && !append("Expect:")) return Error::msg("out of memory");

    Exchange exchange;
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A path segment such as ".." reaches the service as encoded instead of
    // being resolved into another endpoint.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, builder_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(builder_.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    // Each TLS context gets its own store, so extra roots stay with the
    // client they were given to.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (builder_.system_ca_bundle) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, builder_.system_ca_bundle->c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (tls_.extra_roots || tls_.identity) {
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &tls_);
    }
    const auto proxy = upper_case_http_proxy(url);
    if (proxy) curl_easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());

    const bool sends_body =
        body.has_value() || method == ApiMethod::Post || method == ApiMethod::Put || method == ApiMethod::Patch;
    if (method == ApiMethod::Get && !body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(method));
    }
    if (sends_body) {
      const std::string& bytes = body ? *body : empty_body_;
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes.data());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());

    CURLcode rc = curl_easy_perform(easy);
    if (rc != CURLE_OK) {
      Error cause = Error::msg(error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc));
      // A failure while the body is read carries no method or URL.
      return exchange.head_complete ? std::move(cause) : fail_before_head(std::move(cause));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    ApiResponse response;
    response.status = static_cast<uint16_t>(status);
    response.headers = std::move(exchange.headers);
    response.body = std::move(exchange.body);
    return response;
  }

 private:
  CurlClient(const ClientBuilder& builder, TlsSetup tls, std::unique_ptr<CURL, EasyFree> easy)
      : builder_(builder), tls_(std::move(tls)), easy_(std::move(easy)) {}

  ClientBuilder builder_;
  TlsSetup tls_;
  std::unique_ptr<CURL, EasyFree> easy_;
  std::mutex mutex_;
  const std::string empty_body_;
};

}  // namespace

Status ensure_curl_initialised() {
  static std::once_flag once;
  static CURLcode outcome = CURLE_OK;
  std::call_once(once, [] { outcome = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (outcome != CURLE_OK) {
    return Error::msg(fmt::format("cannot initialise libcurl: {}", curl_easy_strerror(outcome)));
  }
  return {};
}

ClientBuilder client_builder_with_user_agent() {
  return ClientBuilder{std::string(kUserAgent), kRequestTimeout, std::nullopt};
}

struct HttpTransport::Impl {
  std::optional<std::string> server;
  std::optional<std::string> token;
  ClientBuilder builder;
  std::unique_ptr<CurlClient> client;

  Result<ApiResponse> send(const ApiRequest& request);
};

Result<ApiResponse> HttpTransport::Impl::send(const ApiRequest& request) {
  std::string base;
  CurlClient* chosen = client.get();
  std::unique_ptr<CurlClient> identity_client;
  std::optional<std::string> bearer;
  if (!request.agent) {
    if (!server) return Error::msg("no server: run `quillctl login --server URL`, or set QUILLCTL_SERVER");
    if (!token) return Error::msg("no API token: run `quillctl login`, or set QUILLCTL_TOKEN");
    base = *server;
    bearer = token;
  } else {
    const AgentTarget& target = *request.agent;
    if (target.agent_url) {
      base = *target.agent_url;
    } else if (server) {
      base = *server;
    } else {
      return Error::msg("no agent URL");
    }
    if (target.identity) {
      const ClientIdentity& id = *target.identity;
      auto cert = read_file(id.cert_path);
      if (!cert.ok()) return std::move(cert).error().context(fmt::format("reading {}", id.cert_path));
      auto key = read_file(id.key_path);
      if (!key.ok()) return std::move(key).error().context(fmt::format("reading {}", id.key_path));
      QM_TRY_ASSIGN(auto identity, read_identity(*cert + *key));
      // The agent listener is checked against the system store only.
      QM_TRY_ASSIGN(identity_client, CurlClient::create(builder, TlsSetup{nullptr, std::move(identity)}));
      chosen = identity_client.get();
    }
    base = trim_trailing_slashes(std::move(base));
  }

  Headers headers;
  headers.reserve(request.headers.size() + 1);
  if (bearer) headers.emplace_back("authorization", "Bearer " + *bearer);
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());

  const std::string url = base + request.path;
  const std::string label = fmt::format("{} {}", method_name(request.method), url);
  return chosen->perform(request.method, url, headers, request.body, label);
}

HttpTransport::HttpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpTransport::HttpTransport(HttpTransport&&) noexcept = default;
HttpTransport& HttpTransport::operator=(HttpTransport&&) noexcept = default;
HttpTransport::~HttpTransport() = default;

std::optional<std::string> HttpTransport::base_url() const { return impl_->server; }

Result<ApiResponse> HttpTransport::send(const ApiRequest& request) { return impl_->send(request); }

Result<HttpTransport> build_http_client(std::optional<std::string> server, std::optional<std::string> token,
                                        const std::optional<fs::path>& ca_cert, const ClientBuilder& builder) {
  std::shared_ptr<const Certificates> extra_roots;
  if (ca_cert) {
    auto bytes = read_file(*ca_cert);
    if (!bytes.ok()) {
      return std::move(bytes).error().context(fmt::format("reading the CA certificate {}", ca_cert->string()));
    }
    auto certs = read_pem_certificates(*bytes);
    if (!certs.ok()) {
      return std::move(certs).error().context(fmt::format("{} holds no PEM certificate", ca_cert->string()));
    }
    if (!certs->empty()) extra_roots = std::make_shared<const Certificates>(std::move(*certs));
  }
  auto impl = std::make_unique<HttpTransport::Impl>();
  if (server) impl->server = trim_trailing_slashes(std::move(*server));
  impl->token = std::move(token);
  impl->builder = builder;
  QM_TRY_ASSIGN(impl->client, CurlClient::create(builder, TlsSetup{std::move(extra_roots), nullptr}));
  return HttpTransport(std::move(impl));
}

}  // namespace qm
