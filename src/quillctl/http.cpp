#include "quillctl/http.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>

#include <mutex>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qm-core/ascii.h"
#include "qm-core/file.h"
#include "qm-core/read_limits.h"
#include "qm-core/text.h"
#include "quillctl/pem_certificates.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUserAgent = "quillctl/1.0.0-rc.2";
constexpr std::chrono::milliseconds kRequestTimeout{300'000};

std::string trim_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// RFC 9110 token characters.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = is_ascii_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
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

bool has_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return true;
  }
  return false;
}

// A request that may be sent again: a GET, or a POST to the server API that
// carries an idempotency key. Only these may ride on a kept-alive connection.
bool may_reuse_connection(const ApiRequest& request) {
  if (request.method == ApiMethod::Get) return true;
  return request.method == ApiMethod::Post && !request.agent && has_header(request.headers, "idempotency-key");
}

http_engine::ClientSettings client_settings(const ClientBuilder& builder) {
  http_engine::ClientSettings settings;
  settings.user_agent = builder.user_agent;
  settings.timeout_ms = static_cast<long>(builder.timeout.count());
  if (builder.system_ca_bundle) settings.system_ca_bundle = builder.system_ca_bundle->string();
  return settings;
}

using ClientPtr = std::unique_ptr<http_engine::Client>;

// Where the engine library may be: beside the program, in lib/quillctl of
// its installation, then in the program's own library search path (its run
// path, LD_LIBRARY_PATH). The directories are searched here rather than by
// a bare dlopen, which searches from its caller's point of view, and a
// sanitizer's dlopen wrapper is a caller without a run path.
std::vector<std::string> engine_candidates() {
  std::vector<std::string> dirs;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    dirs.push_back(exe.parent_path().string());
    dirs.push_back((exe.parent_path().parent_path() / "lib" / "quillctl").string());
  }
  if (void* self = ::dlopen(nullptr, RTLD_NOW)) {
    Dl_serinfo size{};
    if (::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
      std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
      auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
      *info = size;
      if (::dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
        for (unsigned i = 0; i < info->dls_cnt; ++i) dirs.emplace_back(info->dls_serpath[i].dls_name);
      }
    }
    ::dlclose(self);
  }
  std::vector<std::string> candidates;
  for (const auto& dir : dirs) candidates.push_back(dir + "/" + http_engine::kLibraryName);
  candidates.emplace_back(http_engine::kLibraryName);
  return candidates;
}

}  // namespace

Result<http_engine::Engine*> load_http_engine() {
  static std::once_flag once;
  static http_engine::Engine* engine = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    // Never closed: the engine lives as long as the process.
    void* library = nullptr;
    for (const std::string& candidate : engine_candidates()) {
      const bool bare = candidate.find('/') == std::string::npos;
      if (!bare && ::access(candidate.c_str(), F_OK) != 0) continue;
      // Lazy: the engine itself is linked to bind its own imports at load
      // (so a library lacking one still fails here); only the functions of
      // its dependencies' dependencies are bound when first called.
      library = ::dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
      if (library != nullptr) break;
      // A library that is there but cannot be opened (libcurl missing, say)
      // ends the search: its error names what is missing.
      const char* why = ::dlerror();
      failure = why != nullptr ? why : "not found";
      return;
    }
    if (library == nullptr) return;
    auto entry = reinterpret_cast<http_engine::EntryPoint>(::dlsym(library, http_engine::kEntryPoint));
    if (entry == nullptr) {
      failure = fmt::format("{} has no {}", http_engine::kLibraryName, http_engine::kEntryPoint);
      return;
    }
    engine = entry(http_engine::kAbiVersion, &failure);
  });
  if (engine == nullptr) {
    return Error::msg(fmt::format("cannot load the HTTP engine {} (libcurl, OpenSSL, libidn2): {}",
                                  http_engine::kLibraryName, failure));
  }
  return engine;
}

ClientBuilder client_builder_with_user_agent() {
  return ClientBuilder{std::string(kUserAgent), kRequestTimeout, std::nullopt};
}

struct HttpTransport::Impl {
  std::optional<std::string> server;
  std::optional<std::string> token;
  ClientBuilder builder;
  std::optional<fs::path> ca_cert;
  std::string extra_roots_pem;

  // The shared client, made on the first send: the engine library is only
  // loaded by commands that reach the network.
  std::mutex client_mutex;
  ClientPtr client;

  Result<http_engine::Client*> shared_client();
  Result<ApiResponse> send(const ApiRequest& request);
};

Result<http_engine::Client*> HttpTransport::Impl::shared_client() {
  std::lock_guard lock(client_mutex);
  if (client) return client.get();
  QM_TRY_ASSIGN(http_engine::Engine * engine, load_http_engine());
  http_engine::ClientSettings settings = client_settings(builder);
  settings.extra_roots_pem = extra_roots_pem;
  http_engine::ClientOutcome outcome;
  ClientPtr made = engine->new_client(settings, outcome);
  if (!made) {
    Error error = Error::msg(outcome.message);
    if (outcome.fault == http_engine::ClientOutcome::Fault::ExtraRoots && ca_cert) {
      return std::move(error).context(fmt::format("{} holds no PEM certificate", ca_cert->string()));
    }
    return error;
  }
  client = std::move(made);
  return client.get();
}

namespace {

Result<std::string> read_identity_file(const std::string& path) {
  auto bytes = read_file(path, ReadLimit{kMaxIdentityFileBytes});
  if (!bytes.ok()) return std::move(bytes).error().context(fmt::format("reading {}", path));
  return std::move(bytes).value();
}

// A client of its own for one request that presents a client certificate.
// The agent listener is checked against the system store only.
Result<ClientPtr> identity_client(const ClientBuilder& builder, const ClientIdentity& identity) {
  QM_TRY_ASSIGN(std::string cert, read_identity_file(identity.cert_path));
  QM_TRY_ASSIGN(std::string key, read_identity_file(identity.key_path));
  QM_TRY_ASSIGN(http_engine::Engine * engine, load_http_engine());
  http_engine::ClientSettings settings = client_settings(builder);
  settings.identity_pem = cert + key;
  if (settings.identity_pem.empty()) settings.identity_pem = "\n";  // still an identity: one without a key
  http_engine::ClientOutcome outcome;
  ClientPtr made = engine->new_client(settings, outcome);
  if (!made) return Error::msg(outcome.message);
  return made;
}

}  // namespace

Result<ApiResponse> HttpTransport::Impl::send(const ApiRequest& request) {
  // A bad CA file is reported even when no server is configured.
  QM_TRY_ASSIGN(http_engine::Client * chosen, shared_client());
  std::string base;
  ClientPtr own_client;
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
      QM_TRY_ASSIGN(own_client, identity_client(builder, *target.identity));
      chosen = own_client.get();
    }
    base = trim_trailing_slashes(std::move(base));
  }

  http_engine::Exchange exchange;
  exchange.method = method_name(request.method);
  exchange.url = base + request.path;
  const std::string label = fmt::format("{} {}", exchange.method, exchange.url);
  auto before_head = [&](std::string message) { return Error::msg(std::move(message)).context(label); };

  exchange.headers.reserve(request.headers.size() + 1);
  if (bearer) exchange.headers.emplace_back("authorization", "Bearer " + *bearer);
  exchange.headers.insert(exchange.headers.end(), request.headers.begin(), request.headers.end());
  for (const auto& [name, value] : exchange.headers) {
    if (!is_header_name(name)) return before_head(fmt::format("invalid HTTP header name \"{}\"", name));
    if (!is_header_value(value)) return before_head(fmt::format("invalid HTTP header value for {}", name));
  }
  if (request.body) exchange.body = &*request.body;
  exchange.sends_body = request.body.has_value() || request.method == ApiMethod::Post ||
                        request.method == ApiMethod::Put || request.method == ApiMethod::Patch;
  exchange.may_reuse_connection = may_reuse_connection(request);
  exchange.max_body_bytes = answer_limit(request.answer);

  http_engine::ExchangeOutcome outcome = chosen->perform(exchange);
  using Fault = http_engine::ExchangeOutcome::Fault;
  switch (outcome.fault) {
    case Fault::None:
      break;
    case Fault::BeforeHead:
    case Fault::Resend:
      return before_head(std::move(outcome.message));
    case Fault::WhileBody:
      // A failure while the body is read carries no method or URL.
      return Error::msg(std::move(outcome.message));
    case Fault::BodyTooLarge:
      return before_head(fmt::format("the answer is larger than the limit of {} for {}",
                                     byte_size_text(answer_limit(request.answer)), answer_kind_name(request.answer)));
  }
  ApiResponse response;
  response.status = static_cast<uint16_t>(outcome.status);
  response.headers = std::move(outcome.headers);
  response.body = std::move(outcome.body);
  return response;
}

HttpTransport::HttpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpTransport::HttpTransport(HttpTransport&&) noexcept = default;
HttpTransport& HttpTransport::operator=(HttpTransport&&) noexcept = default;
HttpTransport::~HttpTransport() = default;

std::optional<std::string> HttpTransport::base_url() const { return impl_->server; }

Result<ApiResponse> HttpTransport::send(const ApiRequest& request) { return impl_->send(request); }

Result<HttpTransport> build_http_client(std::optional<std::string> server, std::optional<std::string> token,
                                        const std::optional<fs::path>& ca_cert, const ClientBuilder& builder) {
  auto impl = std::make_unique<HttpTransport::Impl>();
  if (ca_cert) {
    auto bytes = read_file(*ca_cert, ReadLimit{kMaxCaFileBytes});
    if (!bytes.ok()) {
      return std::move(bytes).error().context(fmt::format("reading the CA certificate {}", ca_cert->string()));
    }
    // A damaged certificate stops every command here, local ones too; the
    // TLS library reads the certificates themselves on the first send.
    if (auto sound = check_pem_certificates(*bytes); !sound.ok()) {
      return std::move(sound).error().context(fmt::format("{} holds no PEM certificate", ca_cert->string()));
    }
    impl->extra_roots_pem = std::move(bytes).value();
    impl->ca_cert = ca_cert;
  }
  if (server) impl->server = trim_trailing_slashes(std::move(*server));
  impl->token = std::move(token);
  impl->builder = builder;
  return HttpTransport(std::move(impl));
}

}  // namespace qm
