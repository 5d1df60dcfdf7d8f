// Patterns built on the API client: reading every page of a list, waiting for
// a long-running operation, and finding the agent a host runs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/context.h"
#include "qm-commands/transport.h"
#include "qm-core/clock.h"
#include "qm-core/io.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// GETs `path` (which may carry a query) with "limit=1000", following
// `next_cursor` while it is a string. The result is the last page's object
// with `items` holding the items of every page and `next_cursor` null. A
// cursor the service sends a second time ends the call with an error.
Result<Json> api_list_all(const CommandContext& ctx, std::string_view path);

// What a paged read does with each page's items as the page arrives; its
// failure ends the read with that error.
using PageItemsSink = std::function<Status(Json::array_t& items)>;

// api_list_all keeping no item: the pages are requested and followed the
// same way, each page's `items` (when an array) goes to `take` and is then
// dropped. The result is what api_list_all returns without its `items`
// member: the last page's object (a new empty one when it is no object)
// with `next_cursor` null.
Result<Json> api_list_pages(const CommandContext& ctx, std::string_view path, const PageItemsSink& take);

// What a paged read does with the text of each page's items as the page
// arrives (each element's JSON text, checked); its failure ends the read.
using PageItemTextsSink = std::function<Status(std::span<const std::string_view> items)>;

// Whether the next page is asked for only once a page's items are taken
// (InTurn), or already while they are (Ahead: for a `take` that fails only
// when nothing more may be read anyway, as the request is then sent).
enum class ListReading { InTurn, Ahead };

// api_list_pages handing on the items' text instead of their values: a page
// is checked whole before any of its items goes to `take`, and only the
// page's other members become values.
Result<Json> api_list_page_texts(const CommandContext& ctx, std::string_view path, const PageItemTextsSink& take,
                                 ListReading reading = ListReading::InTurn);

// Polls "/api/v1/operations/{id}" every the context's `poll_interval` until the state is
// "succeeded" or "failed" and returns the operation in that state (a failed
// operation is no error). `answer` is the answer that started it; when it is
// final already nothing is sent. Each change of the progress line is written
// to the context's error stream; write failures are ignored.
Result<Json> wait_for_operation(const CommandContext& ctx, const Json& answer);

// The one agent of `host` ("/api/v1/hosts/{host}"), of the agent kind named
// `kind` ("telegraf", "vector", ...) when one is given. Several agents and no
// kind is a usage error ("give --kind").
Result<Json> agent_of_host(const CommandContext& ctx, std::string_view host, std::optional<std::string_view> kind);

// Keeps the agents whose `kind` is exactly `kind`; all of them when no kind is given.
void retain_agents_of_kind(std::vector<Json>& agents, std::optional<std::string_view> kind);

}  // namespace qm
