#include "qm-commands/api.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "qm-commands/diagnostics.h"
#include "qm-core/ascii.h"
#include "qm-core/json_text.h"
#include "qm-core/text.h"

namespace qm {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kIdempotencyHeader = "idempotency-key";
// Creating tokens is never repeated: a second try would mint a second secret.
constexpr std::string_view kUnrepeatablePrefixes[] = {"/api/v1/tokens", "/api/v1/enrollment-tokens"};

constexpr int kMaxSendsAfterFailure = 3;  // failed sends and 503 answers
constexpr int kMaxSendsAfterTooMany = 5;  // 429 answers
constexpr uint64_t kMaxRetryAfterSeconds = 10;
constexpr milliseconds kDefaultRetryAfter{1000};

bool has_header(const ApiRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (equals_ignoring_ascii_case(key, name)) return true;
  }
  return false;
}

// Bytes from the kernel's cryptographic random source (getrandom): no
// crypto library needs loading for an idempotency key.
bool fill_random(unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::getrandom(data, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A random version-4 UUID, lower-case and hyphenated.
Result<std::string> random_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  if (!fill_random(bytes.data(), bytes.size())) {
    return Error::msg("cannot read random bytes for the idempotency key");
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

// Whether the request may be sent again after a failed send or a 503. A
// repeatable POST gets its idempotency key here, once, so every try carries it.
Result<bool> prepare_for_retries(ApiRequest& request) {
  switch (request.method) {
    case ApiMethod::Get:
      return true;
    case ApiMethod::Post:
      break;
    default:
      return false;
  }
  if (request.agent) return false;
  for (std::string_view prefix : kUnrepeatablePrefixes) {
    if (request.path.starts_with(prefix)) return false;
  }
  if (!has_header(request, kIdempotencyHeader)) {
    QM_TRY_ASSIGN(std::string key, random_uuid_v4());
    request.headers.emplace_back(kIdempotencyHeader, std::move(key));
  }
  return true;
}

// Whole seconds of a Retry-After header ("+" allowed), at most 10 s; 1 s
// when the header is missing, empty or not such a number.
milliseconds retry_after_delay(const ApiResponse& response) {
  std::optional<std::string> value = response.header("retry-after");
  if (!value || value->empty()) return kDefaultRetryAfter;
  std::string_view digits = *value;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kDefaultRetryAfter;
  uint64_t seconds = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultRetryAfter;
    auto digit = static_cast<uint64_t>(c - '0');
    if (seconds > (UINT64_MAX - digit) / 10) return kDefaultRetryAfter;
    seconds = seconds * 10 + digit;
  }
  seconds = std::min(seconds, kMaxRetryAfterSeconds);
  return milliseconds(seconds * 1000);
}

void wait(Clock& clock, milliseconds delay) {
  if (delay.count() > 0) clock.sleep(delay);
}

// The body as JSON, or as a string value holding its text.
Json body_value(std::string_view body) {
  if (std::optional<Json> value = parse_service_json(body)) return std::move(*value);
  return Json(lossy_utf8(body));
}

const Json* string_member(const Json& body, std::string_view name) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return nullptr;
  return &*it;
}

void form_urlencode_into(std::string& out, std::string_view text, std::string_view blank) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool kept = is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_';
    if (kept) {
      out += c;
    } else if (byte == ' ') {
      out += blank;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

}  // namespace

// --- Builders ---

ApiRequest request_new(ApiMethod method, std::string path) {
  ApiRequest request;
  request.method = method;
  request.path = std::move(path);
  return request;
}

ApiRequest request_header(ApiRequest request, std::string name, std::string value) {
  request.headers.emplace_back(std::move(name), std::move(value));
  return request;
}

ApiRequest request_json_body(ApiRequest request, const Json& value) {
  request.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.headers.emplace_back("content-type", "application/json");
  return request;
}

// --- Sending ---

Result<ApiResponse> send_with_retries(const CommandContext& ctx, ApiRequest request) {
  Transport& transport = *ctx.transport;
  Clock& clock = *ctx.clock;
  QM_TRY_ASSIGN(bool repeatable, prepare_for_retries(request));
  for (int sends = 1;; ++sends) {
    Result<ApiResponse> answer = transport.send(request);
    if (!answer.ok()) {
      if (repeatable && sends < kMaxSendsAfterFailure) {
        wait(clock, sends == 1 ? milliseconds(500) : milliseconds(1000));
        continue;
      }
      return answer;
    }
    if (answer->status == 503 && repeatable && sends < kMaxSendsAfterFailure) {
      wait(clock, retry_after_delay(*answer));
      continue;
    }
    if (answer->status == 429 && sends < kMaxSendsAfterTooMany) {
      wait(clock, retry_after_delay(*answer));
      continue;
    }
    return answer;
  }
}

Result<ApiResponse> send_checked(const CommandContext& ctx, ApiRequest request) {
  QM_TRY_ASSIGN(ApiResponse response, send_with_retries(ctx, std::move(request)));
  if (!response_is_success(response)) return api_error(response_body_value(response));
  return response;
}

Result<Json> send_json(const CommandContext& ctx, ApiRequest request) {
  QM_TRY_ASSIGN(ApiResponse response, send_checked(ctx, std::move(request)));
  return decode_json_body(response.body);
}

Result<Json> api_get(const CommandContext& ctx, std::string path) {
  return send_json(ctx, request_new(ApiMethod::Get, std::move(path)));
}

Result<Json> api_post(const CommandContext& ctx, std::string path, const Json& body) {
  return send_json(ctx, request_json_body(request_new(ApiMethod::Post, std::move(path)), body));
}

Result<Json> api_patch(const CommandContext& ctx, std::string path, const Json& body) {
  return send_json(ctx, request_json_body(request_new(ApiMethod::Patch, std::move(path)), body));
}

Result<Json> api_delete(const CommandContext& ctx, std::string path) {
  return send_json(ctx, request_new(ApiMethod::Delete, std::move(path)));
}

Result<std::optional<Json>> api_get_optional(const CommandContext& ctx, std::string path) {
  Result<Json> answer = api_get(ctx, std::move(path));
  if (answer.ok()) return std::optional<Json>(std::move(answer).value());
  const ApiError* error = find_api_error(answer.error());
  if (error && error->status == 404) return std::optional<Json>();
  return std::move(answer).error();
}

Result<std::string> api_get_bytes(const CommandContext& ctx, std::string path, AnswerKind kind) {
  ApiRequest request = request_new(ApiMethod::Get, std::move(path));
  request.answer = kind;
  QM_TRY_ASSIGN(ApiResponse response, send_checked(ctx, std::move(request)));
  return std::move(response.body);
}

// --- Answers ---

bool response_is_success(const ApiResponse& response) { return response.status >= 200 && response.status <= 299; }

ApiError response_body_value(const ApiResponse& response) {
  ApiError error;
  error.status = response.status;
  error.body = body_value(response.body);
  const Json& body = error.body;
  if (const Json* code = string_member(body, "code")) error.code = code->get<std::string>();
  if (const Json* title = string_member(body, "title")) {
    error.title = title->get<std::string>();
  } else {
    error.title = fmt::format("HTTP {}", response.status);
  }
  if (const Json* detail = string_member(body, "detail")) {
    error.detail = detail->get<std::string>();
  } else if (body.is_string() && !body.get_ref<const std::string&>().empty()) {
    error.detail = body.get<std::string>();
  }
  if (body.is_object()) {
    auto it = body.find("diagnostics");
    if (it != body.end() && it->is_array()) {
      Result<std::vector<Diagnostic>> diagnostics = deserialize_diagnostic_list(*it);
      if (diagnostics.ok()) error.diagnostics = std::move(diagnostics).value();
    }
  }
  return error;
}

std::optional<Json> parse_service_json(std::string_view text) {
  // The JSON reader takes a NUL byte for the end of the input, so
  // `{"a":1}\0GARBAGE` would pass for one value. No JSON text holds one.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!json_nesting_within(text, kMaxServiceJsonDepth)) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Json decode_json_body(std::string_view body) {
  if (body.empty()) return Json();
  return body_value(body);
}

// --- Encoding ---

std::string encode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  form_urlencode_into(out, text, "%20");
  return out;
}

std::string path_with_query(std::string_view path, const QueryPairs& pairs) {
  std::string out(path);
  char separator = '?';
  for (const auto& [name, value] : pairs) {
    if (!value) continue;
    out += separator;
    separator = '&';
    form_urlencode_into(out, name, "+");
    out += '=';
    form_urlencode_into(out, *value, "+");
  }
  return out;
}

}  // namespace qm
