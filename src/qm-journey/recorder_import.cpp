#include "qm-journey/recorder_import.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "qm-core/text.h"
#include "qm-core/types.h"
#include "qm-core/unicode.h"
#include "qm-core/url.h"
#include "qm-journey/script_text.h"
#include "qm-spec/canonical.h"
#include "qm-spec/parse.h"
#include "qm-workcopy/spec_file.h"

namespace qm {
namespace {

constexpr std::string_view kPasswordDropNote =
    "// TODO(import): the recorded password was dropped; name its Secret in spec.secrets: password = { secretRef = "
    "\"…\" }";
// What a password typed by a step that stays a note is replaced with.
constexpr std::string_view kDroppedValue = "(password dropped)";

struct NavigationEvent {
  std::optional<std::string> url;
  std::optional<std::string> title;
};

const std::string* text_member(const Json& value, std::string_view key) {
  const Json* member = json_member(value, key);
  return member != nullptr && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

std::string text_or_empty(const Json& value, std::string_view key) {
  const std::string* text = text_member(value, key);
  return text != nullptr ? *text : std::string();
}

std::optional<NavigationEvent> find_navigation_event(const Json& step) {
  const Json* events = json_member(step, "assertedEvents");
  if (events == nullptr || !events->is_array()) return std::nullopt;
  for (const Json& event : *events) {
    const std::string* type = text_member(event, "type");
    if (type == nullptr || *type != "navigation") continue;
    NavigationEvent found;
    if (const std::string* url = text_member(event, "url"); url != nullptr && !url->empty()) found.url = *url;
    if (const std::string* title = text_member(event, "title")) {
      const std::string_view trimmed = trim_white_space(*title);
      if (!trimmed.empty()) found.title = std::string(trimmed);
    }
    return found;
  }
  return std::nullopt;
}

std::string step_title(const std::optional<std::string>& title, const std::string& url) {
  if (title) return *title;
  auto parsed = parse_url(url);
  if (parsed.ok()) return parsed->host.value_or("") + parsed->path;
  return url;
}

// The password test looks at the recorded selectors only, never the value.
bool selectors_look_like_password(const Json& step) {
  static constexpr std::array<std::string_view, 7> kWords = {"password", "passwort",     "passwd",    "pwd",
                                                             "kennwort", "mot de passe", "contraseña"};
  const Json* selectors = json_member(step, "selectors");
  if (selectors == nullptr) return false;
  const std::string text = unicode_lowercase(script::compact_json(*selectors));
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

std::vector<SelectorCandidate> selector_candidates(const Json& step) {
  std::vector<SelectorCandidate> candidates;
  const Json* selectors = json_member(step, "selectors");
  if (selectors == nullptr || !selectors->is_array()) return candidates;
  for (const Json& element : *selectors) {
    std::vector<std::string> parts;
    if (element.is_string()) {
      parts.push_back(element.get<std::string>());
    } else if (element.is_array()) {
      for (const Json& part : element) {
        if (part.is_string()) parts.push_back(part.get<std::string>());
      }
    }
    if (!parts.empty()) candidates.push_back(parse_recorder_selector(parts));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SelectorCandidate& a, const SelectorCandidate& b) { return a.rank < b.rank; });
  return candidates;
}

// A setViewport size: a JSON integer above 0 (no fraction, no exponent).
std::optional<uint64_t> viewport_size(const Json& step, std::string_view key) {
  const Json* value = json_member(step, key);
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  const uint64_t size = value->get<uint64_t>();
  return size > 0 ? std::optional(size) : std::nullopt;
}

class Conversion {
 public:
  explicit Conversion(const Json& steps) : steps_(steps) {}

  void run(const std::string& title) {
    lines_.push_back("// Imported from Chrome Recorder: " + script::json_quote(title));
    for (size_t i = 0; i < steps_.size();) i = convert_step(i);
  }

  const std::optional<std::string>& start_url() const { return start_url_; }
  const std::set<std::string>& hosts() const { return hosts_; }
  const std::optional<std::pair<uint64_t, uint64_t>>& viewport() const { return viewport_; }

  void append_line(std::string line) { lines_.push_back(std::move(line)); }
  void warn(std::string warning) { warnings_.push_back(std::move(warning)); }
  std::string script() const { return fmt::format("{}\n", fmt::join(lines_, "\n")); }
  std::vector<std::string> take_warnings() { return std::move(warnings_); }
  std::vector<TypedValue> take_typed_values() { return std::move(typed_values_); }
  uint32_t dropped_passwords() const { return dropped_passwords_; }

 private:
  void add_host(const std::optional<std::string>& url) {
    if (!url) return;
    auto parsed = parse_url(*url);
    if (parsed.ok() && parsed->host && !parsed->host->empty()) hosts_.insert(*parsed->host);
  }

  void start_script_step(const std::string& title) {
    const uint32_t uses = ++title_uses_[title];
    lines_.emplace_back();
    lines_.push_back("app.step(" + script::json_quote(uses == 1 ? title : fmt::format("{} ({})", title, uses)) + ");");
  }

  void follow_asserted_navigation(const std::optional<NavigationEvent>& event) {
    if (!event) return;
    start_script_step(step_title(event->title, event->url.value_or("page")));
    if (event->url) lines_.push_back("app.waitFor({ url: " + script::json_quote(*event->url) + " });");
  }

  void note_unconverted_step(size_t n, const Json& step, std::string_view message) {
    // A password a note would carry is dropped like any other: the note is
    // committed to the spec tree with the rest of the script.
    if (text_or_empty(step, "type") == "change" && json_member(step, "value") != nullptr &&
        selectors_look_like_password(step)) {
      Json redacted = step;
      redacted["value"] = kDroppedValue;
      ++dropped_passwords_;
      lines_.push_back("// TODO(import): " + script::compact_json(redacted));
    } else {
      lines_.push_back("// TODO(import): " + script::compact_json(step));
    }
    warn(fmt::format("step {}: {}", n, message));
  }

  // Converts the step at i; returns the index of the next step to visit.
  size_t convert_step(size_t i) {
    const Json& step = steps_[i];
    const size_t n = i + 1;
    const std::string type = text_or_empty(step, "type");
    const std::optional<NavigationEvent> event = find_navigation_event(step);
    const std::string* url = text_member(step, "url");

    add_host(url != nullptr ? std::optional(*url) : std::nullopt);
    if (event) add_host(event->url);

    const std::string* target = text_member(step, "target");
    const Json* frame = json_member(step, "frame");
    const bool elsewhere =
        (target != nullptr && *target != "main") || (frame != nullptr && frame->is_array() && !frame->empty());
    if (elsewhere && type != "navigate" && type != "setViewport") {
      note_unconverted_step(n, step, "runs in another frame or target");
      return i + 1;
    }

    if (type == "navigate") {
      if (url == nullptr) {
        note_unconverted_step(n, step, "navigate without url");
      } else {
        start_script_step(step_title(event ? event->title : std::nullopt, *url));
        if (!start_url_) {
          start_url_ = *url;
        } else {
          lines_.push_back("app.navigate(" + script::json_quote(*url) + ");");
        }
      }
    } else if (type == "setViewport") {
      auto width = viewport_size(step, "width");
      auto height = viewport_size(step, "height");
      if (width && height) {
        viewport_ = std::pair(*width, *height);
      } else {
        note_unconverted_step(n, step, "viewport without size");
      }
    } else if (type == "keyDown") {
      return convert_key_down(i, step, event);
    } else if (type == "click" || type == "doubleClick" || type == "change" || type == "waitForElement") {
      convert_element_step(n, type, step, event);
    } else {
      note_unconverted_step(n, step, fmt::format("{} is not converted", type.empty() ? "this step" : type));
    }
    return i + 1;
  }

  size_t convert_key_down(size_t i, const Json& step, const std::optional<NavigationEvent>& event) {
    const std::string key = text_or_empty(step, "key");
    if (!key.empty() && i + 1 < steps_.size()) {
      const Json& next = steps_[i + 1];
      if (text_or_empty(next, "type") == "keyUp" && text_or_empty(next, "key") == key) {
        lines_.push_back("app.press(" + script::json_quote(key) + ");");
        if (event) {
          follow_asserted_navigation(event);
        } else {
          const std::optional<NavigationEvent> up_event = find_navigation_event(next);
          if (up_event) add_host(up_event->url);
          follow_asserted_navigation(up_event);
        }
        return i + 2;
      }
    }
    note_unconverted_step(i + 1, step, "keyDown without a matching keyUp");
    return i + 1;
  }

  void convert_element_step(size_t n, const std::string& type, const Json& step,
                            const std::optional<NavigationEvent>& event) {
    const std::vector<SelectorCandidate> candidates = selector_candidates(step);
    if (candidates.empty()) {
      note_unconverted_step(n, step, "no selector");
      return;
    }
    const std::string selector = fmt_element_selector(candidates.front().selector);
    if (candidates.size() >= 2) {
      std::vector<std::string> others;
      for (size_t k = 1; k < candidates.size(); ++k) others.push_back(candidates[k].source);
      lines_.push_back("// alternatives: " + script::comment_text(fmt::format("{}", fmt::join(others, " | "))));
    }
    if (candidates.front().rank > 2) {
      warn(fmt::format("step {}: only an XPath or pierce selector ({}); prefer a role and name", n, selector));
    }
    if (!start_url_ && !reported_input_before_navigation_) {
      warn(fmt::format("step {}: input before the first navigation", n));
      reported_input_before_navigation_ = true;
    }

    if (type == "click") {
      lines_.push_back("app.click(" + selector + ");");
    } else if (type == "doubleClick") {
      lines_.push_back("app.click(" + selector + ", { count: 2 });");
    } else if (type == "change") {
      convert_change(n, step, selector);
    } else {
      convert_wait_for_element(n, step, selector);
    }
    follow_asserted_navigation(event);
  }

  void convert_change(size_t n, const Json& step, const std::string& selector) {
    if (selectors_look_like_password(step)) {
      ++dropped_passwords_;
      lines_.emplace_back(kPasswordDropNote);
      lines_.push_back("app.fill(" + selector + ", app.secret(\"password\"));");
      warn(fmt::format("step {}: password value dropped; the script fills app.secret(\"password\")", n));
      return;
    }
    const std::string value = text_or_empty(step, "value");
    lines_.push_back("app.fill(" + selector + ", " + script::json_quote(value) + ");");
    typed_values_.push_back(TypedValue{selector, scalar_count(value), static_cast<uint32_t>(lines_.size())});
  }

  void convert_wait_for_element(size_t n, const Json& step, const std::string& selector) {
    std::vector<std::string> conditions;
    for (const char* key : {"operator", "count", "attributes", "properties"}) {
      if (json_member(step, key) != nullptr) conditions.emplace_back(key);
    }
    const Json* visible = json_member(step, "visible");
    if (visible != nullptr && visible->is_boolean() && !visible->get<bool>()) {
      lines_.push_back("app.waitFor(" + selector + ", { state: \"hidden\" });");
    } else {
      lines_.push_back("app.waitFor(" + selector + ");");
    }
    if (!conditions.empty()) {
      const std::string names = fmt::format("{}", fmt::join(conditions, ", "));
      lines_.push_back("// TODO(import): conditions not converted: " + names);
      warn(fmt::format("step {}: waitForElement conditions not converted ({})", n, names));
    }
  }

  const Json& steps_;
  std::vector<std::string> lines_;
  std::vector<std::string> warnings_;
  std::vector<TypedValue> typed_values_;
  uint32_t dropped_passwords_ = 0;
  std::map<std::string, uint32_t> title_uses_;
  std::set<std::string> hosts_;  // std::string order is byte order
  std::optional<std::string> start_url_;
  std::optional<std::pair<uint64_t, uint64_t>> viewport_;
  bool reported_input_before_navigation_ = false;
};

Error recording_error(std::string_view message) { return Error::msg(fmt::format("invalid recording: {}", message)); }
Error journey_error(std::string_view message) { return Error::msg(fmt::format("invalid journey: {}", message)); }

}  // namespace

SelectorCandidate parse_recorder_selector(const std::vector<std::string>& parts) {
  SelectorCandidate candidate;
  candidate.source = fmt::format("{}", fmt::join(parts, " >> "));
  auto starts_with = [](std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
  };
  if (parts.size() >= 2) {
    std::string_view last = parts.back();
    if (starts_with(last, "pierce/")) last.remove_prefix(7);
    candidate.selector = element::Pierce{std::string(last)};
    candidate.rank = 4;
    return candidate;
  }
  const std::string& text = parts.front();
  if (text == "aria/") {
    candidate.selector = element::Css{text};
    candidate.rank = 5;
  } else if (starts_with(text, "aria/")) {
    const std::string_view rest = std::string_view(text).substr(5);
    constexpr std::string_view kRoleOpen = "[role=\"";
    const size_t open = rest.rfind(kRoleOpen);
    element::RoleName role_name;
    // "[role=\"]" at the end overlaps its own closing "\"]": a name alone.
    if (rest.ends_with("\"]") && open != std::string_view::npos && open + kRoleOpen.size() <= rest.size() - 2) {
      role_name.role = std::string(rest.substr(open + kRoleOpen.size(), rest.size() - 2 - open - kRoleOpen.size()));
      if (open > 0) role_name.name = std::string(rest.substr(0, open));
    } else {
      role_name.name = std::string(rest);
    }
    candidate.selector = std::move(role_name);
    candidate.rank = 0;
  } else if (starts_with(text, "text/")) {
    candidate.selector = element::Text{text.substr(5)};
    candidate.rank = 1;
  } else if (starts_with(text, "xpath/")) {
    candidate.selector = element::XPath{text.substr(6)};
    candidate.rank = 3;
  } else if (starts_with(text, "pierce/")) {
    candidate.selector = element::Pierce{text.substr(7)};
    candidate.rank = 3;
  } else {
    candidate.selector = element::Css{text};
    candidate.rank = 2;
  }
  return candidate;
}

Result<JourneyImport> import_chrome_recording(const JourneyImportOptions& options, const Json& recording,
                                              ScriptCompileTask& compile) {
  if (!is_valid_object_name(SpecKind::Journey, options.name)) {
    return journey_error(fmt::format("invalid journey name {}", qm::quoted(options.name)));
  }
  const Json* steps = json_member(recording, "steps");
  if (steps == nullptr || !steps->is_array()) return recording_error("no steps");
  const std::string title = text_or_empty(recording, "title");

  Conversion conversion(*steps);
  conversion.run(title);
  if (!conversion.start_url()) return recording_error("the recording has no navigate step");

  conversion.append_line(
      "// TODO(import): recordings contain no assertions; name the main heading and assert what this journey proves");
  conversion.append_line("app.waitFor({ role: \"heading\" });");
  conversion.warn(
      "the recording has no assertions: a waitFor on the last page's main heading was added; name it and add "
      "assertions");
  conversion.warn(fmt::format(
      "allowHosts lists the recorded pages' hosts ({}): add the hosts their scripts, styles and APIs load from; a "
      "run lists the requests it blocked in its output",
      fmt::join(conversion.hosts(), ", ")));
  const std::string script = conversion.script();
  // The engine compiles it while the document is built and checked.
  start_journey_script_compile(script, compile);

  Json selector;
  if (options.selector) {
    selector = *options.selector;
  } else {
    selector = Json{{"matchLabels", {{"role", "synthetic-runner"}}}};
    conversion.warn(
        "selector defaults to matchLabels role=synthetic-runner: adjust it to the runners that should run this "
        "journey");
  }

  Json metadata = {{"name", options.name}, {"owner", options.owner}};
  if (!title.empty()) metadata["description"] = "Imported from Chrome Recorder: " + title;
  Json browser = {{"startUrl", *conversion.start_url()}, {"allowHosts", Json::array()}};
  for (const std::string& host : conversion.hosts()) browser["allowHosts"].push_back(host);
  if (const auto& viewport = conversion.viewport()) {
    browser["viewport"] = {{"width", viewport->first}, {"height", viewport->second}};
  }
  const Json document = {{"apiVersion", "v1alpha1"},
                         {"kind", "Journey"},
                         {"metadata", std::move(metadata)},
                         {"spec",
                          {{"interval", options.interval.value_or("5m")},
                           {"timeout", "30s"},
                           {"selector", std::move(selector)},
                           {"browser", std::move(browser)},
                           {"script", script}}}};
  const std::string text = write_canonical_document(document, SpecKind::Journey, SourceLayout{});

  JourneyImport result;
  result.path = fmt::format("journeys/{}.toml", options.name);
  // The document checked as built, unless its text might read back as
  // something else: then the text itself is checked, as any file would be.
  auto checked = reads_back_as_written(document, text) ? check_spec_document(result.path, document)
                                                       : check_spec_file(result.path, text);
  if (auto* diagnostics = std::get_if<SpecDiagnostics>(&checked)) {
    std::vector<std::string> messages;
    for (const Diagnostic& d : *diagnostics) messages.push_back(d.message);
    return journey_error(fmt::format("{}", fmt::join(messages, "; ")));
  }
  result.content = std::move(std::get<CheckedSpecFile>(checked).canonical);

  for (std::string& message : check_journey_script(script, compile)) {
    conversion.warn("script check: " + std::move(message));
  }
  result.warnings = conversion.take_warnings();
  result.typed_values = conversion.take_typed_values();
  result.dropped_passwords = conversion.dropped_passwords();
  return result;
}

Result<JourneyImport> import_chrome_recording(const JourneyImportOptions& options, const Json& recording,
                                              const ScriptCompiler& compile) {
  CompilerTask task(compile);
  return import_chrome_recording(options, recording, task);
}

Result<JourneyImport> import_chrome_recording(const JourneyImportOptions& options, const Json& recording) {
  EngineCompileTask task;
  return import_chrome_recording(options, recording, task);
}

}  // namespace qm
