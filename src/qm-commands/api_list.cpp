#include "qm-commands/api_list.h"
#include "qm-core/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "qm-commands/answer_id.h"
#include "qm-commands/api.h"
#include "qm-core/json_text.h"

namespace qm {

namespace {

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool is_final_state(const Json& operation) {
  const Json* state = json_member(operation, "state");
  return state && state->is_string() &&
         (state->get_ref<const std::string&>() == "succeeded" || state->get_ref<const std::string&>() == "failed");
}

// "validate running: 46%", or "validate running" without a numeric progress.
std::string progress_line(const Json& operation) {
  const Json* kind = json_member(operation, "kind");
  const Json* state = json_member(operation, "state");
  const Json* progress = json_member(operation, "progress");
  std::string kind_text = kind && kind->is_string() ? kind->get<std::string>() : "operation";
  std::string state_text = state && state->is_string() ? state->get<std::string>() : "";
  if (progress && progress->is_number()) {
    // nearbyint rounds halves to even in the default rounding mode.
    double percent = std::nearbyint(progress->get<double>() * 100.0);
    return fmt::format("{} {}: {:.0f}%", kind_text, state_text, percent);
  }
  return fmt::format("{} {}", kind_text, state_text);
}

}  // namespace

namespace {

// One page as read: its body checked, the text of its items' elements and
// its other members as values.
struct ReadPage {
  std::string body;
  bool has_items = false;  // `items` is an array
  std::vector<std::string_view> items;
  Json answer = Json::object();
};

Result<std::unique_ptr<ReadPage>> read_page(const CommandContext& ctx, std::string path) {
  QM_TRY_ASSIGN(ApiResponse response, send_checked(ctx, request_new(ApiMethod::Get, std::move(path))));
  // The page never moves again: its views point into its body.
  auto page = std::make_unique<ReadPage>();
  page->body = std::move(response.body);
  // A body that is no JSON object (not JSON at all, or nested too deep)
  // ends the list as the page it is, without items.
  const JsonDocumentText document = check_json_document(page->body, kMaxServiceJsonDepth);
  if (!document.valid || !document.is_object) return page;
  // Of a member given twice, the last one counts.
  std::optional<std::string_view> items_text;
  for (const JsonMemberText& member : document.members) {
    std::string key = json_key_value(member.key);
    if (key == "items") {
      items_text = member.value;
      continue;
    }
    page->answer[std::move(key)] = json_from_text(member.value);
  }
  if (items_text && items_text->front() == '[') {
    page->has_items = true;
    json_array_elements(*items_text, page->items);
  }
  return page;
}

// read_page on one thread kept for the whole list: each page read ahead is
// read there, and its result is there once taken. One thread for all pages
// rather than one a page: starting and ending a thread costs about as much
// as the work it would be spared.
class PageReader {
 public:
  explicit PageReader(const CommandContext& ctx) : ctx_(ctx) {}
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;
  ~PageReader() {
    {
      // A page in flight is read to its end, as a joined thread would be.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !path_; });
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Starts reading the page at `path`; at most one is read at a time.
  void start(std::string path) {
    {
      std::lock_guard lock(mutex_);
      path_ = std::move(path);
      result_.reset();
    }
    changed_.notify_all();
    if (thread_.joinable()) return;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      std::lock_guard lock(mutex_);
      path_.reset();
      throw;
    }
  }

  // The page last started, once read.
  Result<std::unique_ptr<ReadPage>> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return result_.has_value(); });
    Result<std::unique_ptr<ReadPage>> taken = std::move(*result_);
    result_.reset();
    return taken;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || path_; });
      if (!path_) return;
      std::string path = std::move(*path_);
      lock.unlock();
      Result<std::unique_ptr<ReadPage>> read = std::unique_ptr<ReadPage>();
      try {
        read = read_page(ctx_, std::move(path));
      } catch (const std::exception& e) {
        read = Error::msg(std::string("reading a page: ") + e.what());
      }
      lock.lock();
      result_.emplace(std::move(read));
      path_.reset();
      changed_.notify_all();
    }
  }

  const CommandContext& ctx_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> path_;  // the page being read
  std::optional<Result<std::unique_ptr<ReadPage>>> result_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace

Result<Json> api_list_page_texts(const CommandContext& ctx, std::string_view path, const PageItemTextsSink& take,
                                 ListReading reading) {
  const char* separator = path.find('?') != std::string_view::npos ? "&" : "?";
  const auto page_path = [&](const std::optional<std::string>& cursor) {
    return cursor ? fmt::format("{}{}limit=1000&cursor={}", path, separator, encode_component(*cursor))
                  : fmt::format("{}{}limit=1000", path, separator);
  };
  std::set<std::string> cursors_seen;
  // Made before the first page, so that it outlives every page it reads.
  PageReader reader(ctx);
  QM_TRY_ASSIGN(std::unique_ptr<ReadPage> page, read_page(ctx, page_path(std::nullopt)));
  for (;;) {
    std::optional<std::string> next;
    bool repeated = false;
    if (auto found = page->answer.find("next_cursor"); found != page->answer.end() && found->is_string()) {
      next = found->get<std::string>();
      repeated = !cursors_seen.insert(*next).second;
    }
    // The next page travels while this one's items are taken.
    bool ahead = false;
    if (reading == ListReading::Ahead && next && !repeated) {
      reader.start(page_path(next));
      ahead = true;
    }
    if (page->has_items) QM_TRY(take(page->items));
    if (!next) {
      page->answer["next_cursor"] = nullptr;
      return std::move(page->answer);
    }
    // A service that hands out a cursor again would keep us paging for ever.
    if (repeated) {
      return Error::msg(fmt::format("listing {} does not end: the service sent the cursor {} a second time", path,
                                    compact_json(Json(*next))));
    }
    QM_TRY_ASSIGN(page, ahead ? reader.take() : read_page(ctx, page_path(next)));
  }
}

Result<Json> api_list_pages(const CommandContext& ctx, std::string_view path, const PageItemsSink& take) {
  const PageItemTextsSink values = [&](std::span<const std::string_view> texts) {
    Json::array_t items;
    items.reserve(texts.size());
    for (std::string_view text : texts) items.push_back(json_from_text(text));
    return take(items);
  };
  return api_list_page_texts(ctx, path, values);
}

Result<Json> api_list_all(const CommandContext& ctx, std::string_view path) {
  Json::array_t items;
  const PageItemsSink keep = [&](Json::array_t& page_items) {
    for (Json& item : page_items) items.push_back(std::move(item));
    return ok_status();
  };
  QM_TRY_ASSIGN(Json result, api_list_pages(ctx, path, keep));
  result["items"] = std::move(items);
  return result;
}

Result<Json> wait_for_operation(const CommandContext& ctx, const Json& answer) {
  const std::optional<std::string> id = answer_text_id(answer);
  if (!id) return Error::msg(fmt::format("no operation id in {}", compact_json(answer)));
  std::string poll_path = fmt::format("/api/v1/operations/{}", encode_component(*id));

  Json operation = answer;
  std::string last_line;
  while (!is_final_state(operation)) {
    std::string line = progress_line(operation);
    if (line != last_line) {
      if (ctx.err) (void)ctx.err->write_all(line + "\n");
      last_line = std::move(line);
    }
    ctx.clock->sleep(ctx.poll_interval);
    QM_TRY_ASSIGN(operation, api_get(ctx, poll_path));
  }
  return operation;
}

void retain_agents_of_kind(std::vector<Json>& agents, std::optional<std::string_view> kind) {
  if (!kind) return;
  std::erase_if(agents, [&](const Json& agent) {
    const Json* agent_kind = json_member(agent, "kind");
    return !(agent_kind && agent_kind->is_string() && agent_kind->get_ref<const std::string&>() == *kind);
  });
}

Result<Json> agent_of_host(const CommandContext& ctx, std::string_view host, std::optional<std::string_view> kind) {
  QM_TRY_ASSIGN(Json answer, api_get(ctx, fmt::format("/api/v1/hosts/{}", encode_component(host))));
  std::vector<Json> agents;
  if (const Json* listed = json_member(answer, "agents"); listed && listed->is_array()) {
    agents.assign(listed->begin(), listed->end());
  }
  retain_agents_of_kind(agents, kind);
  if (agents.size() == 1) return std::move(agents.front());
  if (agents.empty()) {
    if (kind) return Error::msg(fmt::format("host {} has no {} agent", host, *kind));
    return Error::msg(fmt::format("host {} has no agents", host));
  }
  if (kind) return Error::msg(fmt::format("host {} has several {} agents", host, *kind));
  return usage_error(fmt::format("host {} has several agents; give --kind", host));
}

}  // namespace qm
