#include "qm-commands/api_list.h"
#include "qm-core/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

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

Result<Json> api_list_page_texts(const CommandContext& ctx, std::string_view path, const PageItemTextsSink& take) {
  const char* separator = path.find('?') != std::string_view::npos ? "&" : "?";
  std::optional<std::string> cursor;
  std::set<std::string> cursors_seen;
  std::vector<std::string_view> items;
  for (;;) {
    std::string page_path = cursor ? fmt::format("{}{}limit=1000&cursor={}", path, separator, encode_component(*cursor))
                                   : fmt::format("{}{}limit=1000", path, separator);
    QM_TRY_ASSIGN(const ApiResponse response, send_checked(ctx, request_new(ApiMethod::Get, std::move(page_path))));
    // A body that is no JSON object (not JSON at all, or nested too deep)
    // ends the list as the page it is, without items.
    const JsonDocumentText page = check_json_document(response.body, kMaxServiceJsonDepth);
    Json answer = Json::object();
    if (!page.valid || !page.is_object) {
      answer["next_cursor"] = nullptr;
      return answer;
    }
    // Of a member given twice, the last one counts.
    std::optional<std::string_view> items_text;
    for (const JsonMemberText& member : page.members) {
      std::string key = json_key_value(member.key);
      if (key == "items") {
        items_text = member.value;
        continue;
      }
      answer[std::move(key)] = json_from_text(member.value);
    }
    if (items_text && items_text->front() == '[') {
      items.clear();
      json_array_elements(*items_text, items);
      QM_TRY(take(items));
    }
    auto next = answer.find("next_cursor");
    if (next != answer.end() && next->is_string()) {
      std::string next_cursor = next->get<std::string>();
      // A service that hands out a cursor again would keep us paging for ever.
      if (!cursors_seen.insert(next_cursor).second) {
        return Error::msg(fmt::format("listing {} does not end: the service sent the cursor {} a second time", path,
                                      compact_json(Json(next_cursor))));
      }
      cursor = std::move(next_cursor);
      continue;
    }
    answer["next_cursor"] = nullptr;
    return answer;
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
