#include "qm-workcopy/spec_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "qm-core/ascii.h"
#include "qm-core/duration.h"
#include "qm-core/selector.h"
#include "qm-core/text.h"
#include "qm-spec/layout.h"
#include "qm-spec/parse.h"

namespace qm {
namespace {

constexpr uint64_t kMaxJourneyTimeoutSeconds = 60;
constexpr size_t kMaxJourneyScriptBytes = 262144;
constexpr uint64_t kMinSilentAgentsSeconds = 86400;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool all_bytes_in(std::string_view text, std::string_view extra) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return is_ascii_lower_alnum(c) || extra.find(c) != std::string_view::npos; });
}

// [a-z0-9_]+ and [a-z0-9_-]+.
bool is_plugin_name(std::string_view text) { return !text.empty() && all_bytes_in(text, "_"); }
bool is_instance_name(std::string_view text) { return !text.empty() && all_bytes_in(text, "_-"); }

bool is_secret_name(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_alnum(c) || c == '_'; });
}

std::vector<std::string_view> split_dots(std::string_view key) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  for (;;) {
    size_t dot = key.find('.', start);
    segments.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return segments;
    start = dot + 1;
  }
}

std::vector<std::string_view> instance_sections(AgentKind kind) {
  switch (kind) {
    case AgentKind::Telegraf:
      return {"inputs", "outputs", "processors", "aggregators", "secretstores", "settings"};
    case AgentKind::ElasticAgent:
      return {"inputs", "settings"};
    case AgentKind::Vector:
      return {"sources", "transforms", "sinks", "enrichment_tables", "settings"};
    case AgentKind::QuillmarshAgent:
      break;
  }
  return {};
}

// Collects the findings of one file; every finding shares level, severity
// and file.
class Findings {
 public:
  explicit Findings(std::string_view file) : file_(file) {}

  void add(std::string code, std::string message, std::optional<std::string> key_path = std::nullopt,
           std::optional<uint32_t> line = std::nullopt) {
    Diagnostic d;
    d.level = Level::Syntax;
    d.severity = Severity::Error;
    d.code = std::move(code);
    d.message = std::move(message);
    d.file = std::string(file_);
    d.path = std::move(key_path);
    d.line = line;
    list_.push_back(std::move(d));
  }

  // A duration that does not parse gets its finding; the parsed value
  // otherwise.
  std::optional<Duration> duration(const std::optional<std::string>& value, const std::string& message_prefix,
                                   std::optional<std::string> key_path) {
    if (!value) return std::nullopt;
    auto parsed = parse_duration(*value);
    if (parsed.ok()) return *parsed;
    add("spec.invalid_duration", message_prefix + " " + qm::quoted(*value), std::move(key_path));
    return std::nullopt;
  }

  bool empty() const { return list_.empty(); }
  SpecDiagnostics& list() { return list_; }

 private:
  std::string_view file_;
  SpecDiagnostics list_;
};

bool is_valid_label(const std::string& key, const std::string& value) {
  return validate_label_key(key).ok() && is_valid_label_value(value);
}

void check_route(const RouteSpec& route, Findings& findings) {
  if (route.agent_kind == AgentKind::ElasticAgent) {
    const Json* type = json_member(route.output, "type");
    if (!type || !type->is_string())
      findings.add("spec.invalid_route", "an elastic-agent route's output needs a type", "spec.output");
    return;
  }
  if (route.agent_kind != AgentKind::Telegraf && route.agent_kind != AgentKind::Vector) return;
  const std::string section = route.agent_kind == AgentKind::Telegraf ? "outputs" : "sinks";
  bool ok = route.output.is_object();
  if (ok) {
    for (const auto& [key, value] : route.output.items())
      if (key != "plugin" && key != "options") ok = false;
  }
  if (ok) {
    std::optional<std::string> plugin = instance_plugin(route.output);
    ok = plugin && plugin->size() > section.size() + 1 && plugin->compare(0, section.size(), section) == 0 &&
         (*plugin)[section.size()] == '.' && is_plugin_name(std::string_view(*plugin).substr(section.size() + 1));
  }
  if (!ok) {
    findings.add("spec.invalid_route",
                 fmt::format("a {} route's output is {{ plugin = \"{}.<plugin>\", options = {{ \u2026 }} }}",
                             fmt_agent_kind(route.agent_kind), section),
                 "spec.output");
  }
}

void check_journey(const Journey& journey, Findings& findings) {
  findings.duration(journey.interval, "invalid duration", "spec.interval");
  std::optional<Duration> timeout = findings.duration(journey.timeout, "invalid duration", "spec.timeout");
  if (timeout && timeout->seconds > kMaxJourneyTimeoutSeconds)
    findings.add("journey.timeout", "timeout is at most 60s", "spec.timeout");
  if (journey.script.size() > kMaxJourneyScriptBytes)
    findings.add("journey.script_size", "script is larger than 256 KiB", "spec.script");
  if (journey.browser.has_value() == journey.desktop.has_value()) {
    findings.add("journey.target", "a journey has either browser or desktop", "spec");
  } else if (journey.desktop) {
    if (trim_white_space(journey.desktop->app).empty())
      findings.add("journey.app", "desktop.app names the app to start", "spec.desktop.app");
  } else {
    const std::string& url = journey.browser->start_url;
    if (!url.starts_with("https://") && !url.starts_with("http://"))
      findings.add("journey.start_url", "startUrl must be an http(s) URL", "spec.browser.startUrl");
  }
  for (const auto& [name, ref] : journey.secrets) {
    if (!is_secret_name(name))
      findings.add("journey.secret_name", fmt::format("secret name {} must match [A-Za-z0-9_]+", qm::quoted(name)),
                   "spec.secrets." + name);
    if (!is_secret_name(ref.secret_ref))
      findings.add("journey.secret_name", fmt::format("secretRef {} is not a Secret name", qm::quoted(ref.secret_ref)),
                   "spec.secrets." + name);
  }
}

void check_rollout_policy(const RolloutPolicy& policy, Findings& findings) {
  if (policy.stages.empty())
    findings.add("rollout.no_stages", "a RolloutPolicy needs at least one stage", "spec.stages");
  for (const Stage& stage : policy.stages) findings.duration(stage.bake_time, "invalid bakeTime", std::nullopt);
  const Guardrails& g = policy.guardrails;
  for (const auto& ratio : {g.min_in_sync_ratio, g.max_health_regression, g.max_not_reporting}) {
    if (ratio && !(*ratio >= 0.0 && *ratio <= 1.0))
      findings.add("rollout.guardrail_range", "guardrails are ratios between 0 and 1", "spec.guardrails");
  }
}

void check_render_level(const std::optional<uint32_t>& level, Findings& findings) {
  if (level && *level == 0) findings.add("settings.render_level", "renderLevel starts at 1", "spec.renderLevel");
}

std::optional<std::string> heartbeat_interval(const std::optional<Heartbeat>& heartbeat) {
  return heartbeat ? heartbeat->interval : std::nullopt;
}

void check_settings(const SettingsSpec& settings, Findings& findings) {
  auto duration = [&](const std::optional<std::string>& value, const char* key) {
    return findings.duration(value, "invalid duration", std::string("spec.") + key);
  };
  if (const auto* s = std::get_if<TelegrafSettings>(&settings)) {
    duration(s->watch_interval, "watchInterval");
    duration(heartbeat_interval(s->heartbeat), "heartbeat.interval");
    check_render_level(s->render_level, findings);
  } else if (const auto* s = std::get_if<ElasticSettings>(&settings)) {
    duration(s->poll_timeout, "pollTimeout");
    check_render_level(s->render_level, findings);
  } else if (const auto* s = std::get_if<VectorSettings>(&settings)) {
    duration(s->poll_interval, "pollInterval");
    duration(heartbeat_interval(s->heartbeat), "heartbeat.interval");
    check_render_level(s->render_level, findings);
  } else if (const auto* s = std::get_if<JourneySettings>(&settings)) {
    check_render_level(s->render_level, findings);
  } else if (const auto* s = std::get_if<RetentionSettings>(&settings)) {
    duration(s->status_events, "statusEvents");
    duration(s->agent_logs, "agentLogs");
    duration(s->secret_deliveries, "secretDeliveries");
    duration(s->artifacts_unreferenced, "artifactsUnreferenced");
    std::optional<Duration> silent = duration(s->silent_agents, "silentAgents");
    if (silent && silent->seconds < kMinSilentAgentsSeconds)
      findings.add("settings.silent_agents",
                   fmt::format("silentAgents {} is shorter than 1d", qm::quoted(*s->silent_agents)),
                   "spec.silentAgents");
  }
}

void check_placement(const Placement& placement, Findings& findings) {
  if (placement.label.size() != 1) findings.add("placement.label", "label sets exactly one key", "spec.label");
  for (const auto& [key, value] : placement.label) {
    if (!is_valid_label(key, value)) findings.add("placement.label", "invalid label " + qm::quoted(key), "spec.label");
  }
  findings.duration(placement.grace, "invalid grace", "spec.grace");
  if (placement.spread && !validate_label_key(*placement.spread).ok())
    findings.add("placement.spread", "invalid spread key " + qm::quoted(*placement.spread), "spec.spread");
}

void check_body(std::string_view path, const SpecObject& object, Findings& findings) {
  std::visit(
      [&](const auto& body) {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, LayerSpec>) {
          check_instance_keys(path, body.agent_kind, body.instances, findings.list());
          if (body.tags.is_object()) {
            for (const auto& [key, value] : body.tags.items())
              if (key.empty()) findings.add("spec.invalid_tag", "empty tag key", "spec.tags");
          }
        } else if constexpr (std::is_same_v<Body, BundleSpec>) {
          check_instance_keys(path, body.agent_kind, body.instances, findings.list());
        } else if constexpr (std::is_same_v<Body, RouteSpec>) {
          check_route(body, findings);
        } else if constexpr (std::is_same_v<Body, Journey>) {
          check_journey(body, findings);
        } else if constexpr (std::is_same_v<Body, RolloutPolicy>) {
          check_rollout_policy(body, findings);
        } else if constexpr (std::is_same_v<Body, SettingsSpec>) {
          check_settings(body, findings);
        } else if constexpr (std::is_same_v<Body, Placement>) {
          check_placement(body, findings);
        }
      },
      object.spec);
}

}  // namespace

bool is_valid_spec_path(std::string_view path) {
  if (path.size() < 5 || path.size() > kMaxSpecPathBytes) return false;
  if (!path.ends_with(".toml") || path.front() == '/') return false;
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end == start || path[start] == '.') return false;
    start = end + 1;
  }
  for (size_t pos = 0; pos < path.size();) {
    Utf8Char c = decode_utf8(path, pos);
    if (is_control(c.value) || c.value == '\\') return false;
    pos += c.length;
  }
  return true;
}

std::string_view spec_kind_directory(SpecKind kind) {
  switch (kind) {
    case SpecKind::Layer:
      return "layers/";
    case SpecKind::Bundle:
      return "bundles/";
    case SpecKind::Route:
      return "routes/";
    case SpecKind::Secret:
      return "secrets/";
    case SpecKind::Journey:
      return "journeys/";
    case SpecKind::RolloutPolicy:
      return "policies/rollout/";
    case SpecKind::ApprovalPolicy:
      return "policies/approval/";
    case SpecKind::Settings:
      return "settings/";
    case SpecKind::Placement:
      return "placements/";
  }
  return "";
}

std::optional<std::string> check_instance_key(AgentKind kind, std::string_view key) {
  const std::vector<std::string_view> segments = split_dots(key);
  const std::vector<std::string_view> sections = instance_sections(kind);
  if (std::find(sections.begin(), sections.end(), segments[0]) == sections.end()) {
    std::string names;
    for (std::string_view s : sections) names += (names.empty() ? "" : ", ") + std::string(s);
    return fmt::format("instance key {}: section must be one of {}", qm::quoted(key), names);
  }
  if (segments[0] == "settings") {
    const std::string_view second = kind == AgentKind::Vector ? "global" : "agent";
    bool ok = segments.size() >= 2 && segments[1] == second &&
              std::all_of(segments.begin() + 2, segments.end(), is_plugin_name);
    if (ok) return std::nullopt;
    return fmt::format("instance key {}: settings keys are settings.{}[.<part>]", qm::quoted(key), second);
  }
  if (kind == AgentKind::ElasticAgent) {
    if (segments.size() == 2 && is_instance_name(segments[1])) return std::nullopt;
    return fmt::format("instance key {}: elastic-agent inputs are inputs.<id>", qm::quoted(key));
  }
  bool ok = (segments.size() == 2 || segments.size() == 3) && is_plugin_name(segments[1]) &&
            (segments.size() == 2 || is_instance_name(segments[2]));
  if (ok) return std::nullopt;
  return fmt::format("instance key {} must be <section>.<plugin>[.<name>]", qm::quoted(key));
}

void check_instance_keys(std::string_view path, AgentKind kind, const Instances& instances,
                         SpecDiagnostics& diagnostics) {
  Findings findings(path);
  for (const auto& [key, instance] : instances) {
    const std::string key_path = "spec.instances." + qm::quoted(key);
    if (auto message = check_instance_key(kind, key)) findings.add("spec.instance_key", *message, key_path);
    if (instance.raw && key.starts_with("settings."))
      findings.add("spec.raw_settings", "settings instances cannot be raw", key_path);
    if (kind == AgentKind::ElasticAgent && key.starts_with("inputs.") && instance.ensure == Ensure::Present) {
      const Json* type = json_member(instance.options, "type");
      if (type && !type->is_string()) findings.add("elastic.input_type", "options.type must be a string", key_path);
    }
  }
  for (Diagnostic& d : findings.list()) diagnostics.push_back(std::move(d));
}

namespace {

// The stages after the text is read: the document's structure, then every
// rule; `layout` holds the comments of the source text, if any.
std::variant<CheckedSpecFile, SpecDiagnostics> check_document(std::string_view path, Findings& findings,
                                                              const Json& document, const SourceLayout& layout) {
  auto object = parse_spec_object(document);
  if (!object.ok()) {
    findings.add("spec.schema", object.error().display_alternate());
    return std::move(findings.list());
  }

  const SpecObject& obj = *object;
  const std::string_view kind = fmt_spec_kind(obj.kind);
  if (!is_valid_object_name(obj.kind, obj.metadata.name))
    findings.add("spec.invalid_name", fmt::format("invalid {} name {}", kind, qm::quoted(obj.metadata.name)),
                 "metadata.name");
  if (!is_valid_owner(obj.metadata.owner))
    findings.add("spec.invalid_owner", fmt::format("owner {} is not a team slug", qm::quoted(obj.metadata.owner)),
                 "metadata.owner");
  if (const std::string_view dir = spec_kind_directory(obj.kind); !path.starts_with(dir))
    findings.add("spec.wrong_directory", fmt::format("a {} must live under {}", kind, dir));
  for (const auto& [key, value] : obj.metadata.labels) {
    if (!is_valid_label(key, value))
      findings.add("spec.invalid_label", "invalid label " + qm::quoted(key), "metadata.labels");
  }
  check_body(path, obj, findings);

  if (!findings.empty()) {
    SpecDiagnostics& list = findings.list();
    std::stable_sort(list.begin(), list.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.message < b.message; });
    return std::move(list);
  }
  std::string canonical = write_canonical_object(obj, layout);
  return CheckedSpecFile{std::string(path), std::move(*object), std::move(canonical)};
}

}  // namespace

std::variant<CheckedSpecFile, SpecDiagnostics> check_spec_file(std::string_view path, std::string_view text) {
  Findings findings(path);
  if (!is_valid_spec_path(path)) {
    findings.add("spec.invalid_path", "invalid spec path " + qm::quoted(path));
    return std::move(findings.list());
  }
  auto document = parse_spec_text(text);
  if (!document.ok()) {
    const Error& error = document.error();
    if (const auto* toml = error.find<SpecTextError>(); toml && &error.inner() == toml) {
      findings.add("spec.syntax", toml->message(), std::nullopt, toml->line());
    } else {
      findings.add("spec.syntax", error.display_alternate());
    }
    return std::move(findings.list());
  }
  return check_document(path, findings, *document, collect_source_layout(text));
}

std::variant<CheckedSpecFile, SpecDiagnostics> check_spec_document(std::string_view path, const Json& document) {
  Findings findings(path);
  if (!is_valid_spec_path(path)) {
    findings.add("spec.invalid_path", "invalid spec path " + qm::quoted(path));
    return std::move(findings.list());
  }
  return check_document(path, findings, document, SourceLayout{});
}

std::variant<std::string, SpecDiagnostics> canonical_spec_text(std::string_view path, std::string_view text) {
  auto checked = check_spec_file(path, text);
  if (auto* file = std::get_if<CheckedSpecFile>(&checked)) return std::move(file->canonical);
  return std::move(std::get<SpecDiagnostics>(checked));
}

}  // namespace qm
