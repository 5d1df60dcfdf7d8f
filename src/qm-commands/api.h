// The REST API client: request builders, the send with retries, the status
// check that turns failed answers into ApiError, JSON decoding of answers, and
// the encoding of path segments and queries.
//
// Every sending operation takes the CommandContext: its transport sends, its
// clock does the waiting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm-commands/api_error.h"
#include "qm-commands/context.h"
#include "qm-commands/transport.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// Deepest nesting of arrays and objects accepted in an answer of the service.
inline constexpr size_t kMaxServiceJsonDepth = 128;

// --- Request builders: each takes the request by value and returns it. ---

// A request to the server API with that method and path, nothing else set.
ApiRequest request_new(ApiMethod method, std::string path);
// Appends the header (a name may occur more than once).
ApiRequest request_header(ApiRequest request, std::string name, std::string value);
// Sets the body to the compact JSON text of `value` and appends
// ("content-type", "application/json").
ApiRequest request_json_body(ApiRequest request, const Json& value);

// --- Sending. ---

// Sends the request, repeating it as the retry rules allow: a GET, or a POST
// to the server API outside "/api/v1/tokens" and "/api/v1/enrollment-tokens",
// is sent up to 3 times after failed sends and 503 answers; any request up to
// 5 times after 429 answers. A repeatable POST carries one "idempotency-key"
// (unless the caller set one) on every try. Returns the last answer, whatever
// its status, or the transport's error.
Result<ApiResponse> send_with_retries(const CommandContext& ctx, ApiRequest request);

// send_with_retries, then an answer outside 200..299 becomes an ApiError.
Result<ApiResponse> send_checked(const CommandContext& ctx, ApiRequest request);

// send_checked, then the body decoded with decode_json_body.
Result<Json> send_json(const CommandContext& ctx, ApiRequest request);

// Wrappers for the server API; `path` carries its query already.
Result<Json> api_get(const CommandContext& ctx, std::string path);
Result<Json> api_post(const CommandContext& ctx, std::string path, const Json& body);
Result<Json> api_patch(const CommandContext& ctx, std::string path, const Json& body);
Result<Json> api_delete(const CommandContext& ctx, std::string path);
// api_get, but a 404 answer gives no value; every other failure passes through.
Result<std::optional<Json>> api_get_optional(const CommandContext& ctx, std::string path);
// The raw body of a successful GET (archives, evidence files), bounded by
// the limit of its kind (read_limits.h).
Result<std::string> api_get_bytes(const CommandContext& ctx, std::string path, AnswerKind kind = AnswerKind::Archive);

// --- Answers. ---

bool response_is_success(const ApiResponse& response);
// The ApiError of a failed answer. Never fails: bodies that are not JSON
// become string values, unreadable diagnostics an empty list.
ApiError response_body_value(const ApiResponse& response);

// The text as JSON when it parses and nests no deeper than
// kMaxServiceJsonDepth; nothing otherwise.
std::optional<Json> parse_service_json(std::string_view text);
// An answer's body as a JSON value: null when empty, the parsed value, or a
// string holding the text (invalid UTF-8 replaced by U+FFFD). Never fails.
Json decode_json_body(std::string_view body);

// --- Encoding. ---

// One path segment or query value: ASCII letters, digits and "*-._" stay,
// a blank becomes "%20", every other byte "%XX".
std::string encode_component(std::string_view text);

using QueryPairs = std::vector<std::pair<std::string, std::optional<std::string>>>;
// The path with "?name=value&..." for the pairs that have a value, form-urlencoded;
// the path unchanged when none has. The path must not hold a query yet.
std::string path_with_query(std::string_view path, const QueryPairs& pairs);

}  // namespace qm
