// Spec objects rendered back into their normal-form value trees: unset
// optional values and empty lists, maps and tables are left out, required
// and non-empty defaults are always written.
#include "qm-spec/canonical.h"
#include "qm-spec/keypath.h"
#include "qm-spec/objects.h"

namespace qm {

namespace {

// One step per key; the object keeps its keys in bytewise order.
class ValueBuilder {
 public:
  ValueBuilder& put(const char* key, Json value) {
    object_[key] = std::move(value);
    return *this;
  }
  template <class T, class Render>
  ValueBuilder& put_when_set(const char* key, const std::optional<T>& value, Render render) {
    if (value) object_[key] = render(*value);
    return *this;
  }
  template <class T>
  ValueBuilder& put_when_set(const char* key, const std::optional<T>& value) {
    if (value) object_[key] = *value;
    return *this;
  }
  template <class Container>
  ValueBuilder& put_when_not_empty(const char* key, const Container& value) {
    if (!value.empty()) object_[key] = value;
    return *this;
  }
  Json take() { return std::move(object_); }

 private:
  Json object_ = Json::object();
};

Json agent_kinds_value(const std::vector<AgentKind>& kinds) {
  Json out = Json::array();
  for (auto kind : kinds) out.push_back(fmt_agent_kind(kind));
  return out;
}

Json secret_refs_value(const std::map<std::string, SecretRef>& refs) {
  Json out = Json::object();
  for (const auto& [name, ref] : refs) out[name] = secret_ref_to_value(ref);
  return out;
}

}  // namespace

Json metadata_to_value(const Metadata& metadata) {
  return ValueBuilder()
      .put("name", metadata.name)
      .put("owner", metadata.owner)
      .put_when_set("description", metadata.description)
      .put_when_not_empty("labels", metadata.labels)
      .take();
}

Json secret_to_value(const Secret& secret) {
  return ValueBuilder()
      .put("minAssurance", fmt_assurance(secret.min_assurance))
      .put("grant", serialize_selector(secret.grant))
      .put_when_set("constraints", secret.constraints, secret_constraints_to_value)
      .take();
}

Json secret_constraints_to_value(const SecretConstraints& constraints) {
  return ValueBuilder()
      .put("charset", fmt_charset(constraints.charset))
      .put_when_set("maxLength", constraints.max_length)
      .take();
}

Json journey_to_value(const Journey& journey) {
  ValueBuilder out;
  out.put("interval", journey.interval)
      .put("timeout", journey.timeout)
      .put("selector", serialize_selector(journey.selector))
      .put_when_set("browser", journey.browser, browser_to_value)
      .put_when_set("desktop", journey.desktop, desktop_to_value);
  if (!journey.secrets.empty()) out.put("secrets", secret_refs_value(journey.secrets));
  return out.put("script", journey.script).put("evidence", journey.evidence).take();
}

Json browser_to_value(const Browser& browser) {
  return ValueBuilder()
      .put("startUrl", browser.start_url)
      .put("allowHosts", browser.allow_hosts)  // written also when empty
      .put_when_set("viewport", browser.viewport, viewport_to_value)
      .take();
}

Json viewport_to_value(const Viewport& viewport) {
  return ValueBuilder().put("width", viewport.width).put("height", viewport.height).take();
}

Json desktop_to_value(const Desktop& desktop) { return ValueBuilder().put("app", desktop.app).take(); }

Json secret_ref_to_value(const SecretRef& ref) { return ValueBuilder().put("secretRef", ref.secret_ref).take(); }

Json telegraf_settings_to_value(const TelegrafSettings& settings) {
  return ValueBuilder()
      .put_when_set("renderLevel", settings.render_level)
      .put_when_set("watchInterval", settings.watch_interval)
      .put_when_set("heartbeat", settings.heartbeat, heartbeat_to_value)
      .put_when_set("status", settings.status, heartbeat_status_to_value)
      .take();
}

Json elastic_settings_to_value(const ElasticSettings& settings) {
  return ValueBuilder()
      .put_when_set("renderLevel", settings.render_level)
      .put_when_set("pollTimeout", settings.poll_timeout)
      .take();
}

Json vector_settings_to_value(const VectorSettings& settings) {
  return ValueBuilder()
      .put_when_set("renderLevel", settings.render_level)
      .put_when_set("pollInterval", settings.poll_interval)
      .put_when_set("heartbeat", settings.heartbeat, heartbeat_to_value)
      .take();
}

Json journey_settings_to_value(const JourneySettings& settings) {
  return ValueBuilder()
      .put_when_set("renderLevel", settings.render_level)
      .put_when_not_empty("metricLabels", settings.metric_labels)
      .put_when_set("failedRunsKept", settings.failed_runs_kept)
      .put_when_set("passedRunsKept", settings.passed_runs_kept)
      .take();
}

Json retention_settings_to_value(const RetentionSettings& settings) {
  return ValueBuilder()
      .put_when_set("statusEvents", settings.status_events)
      .put_when_set("agentLogs", settings.agent_logs)
      .put_when_set("secretDeliveries", settings.secret_deliveries)
      .put_when_set("artifactsUnreferenced", settings.artifacts_unreferenced)
      .put_when_set("silentAgents", settings.silent_agents)
      .take();
}

Json assistant_settings_to_value(const AssistantSettings& settings) {
  return ValueBuilder()
      .put_when_set("defaultModel", settings.default_model)
      .put_when_set("promptAddendum", settings.prompt_addendum)
      .take();
}

Json heartbeat_to_value(const Heartbeat& heartbeat) {
  return ValueBuilder()
      .put_when_set("interval", heartbeat.interval)
      .put_when_set("logLevel", heartbeat.log_level)
      .put_when_set("logLimit", heartbeat.log_limit)
      .take();
}

Json heartbeat_status_to_value(const HeartbeatStatus& status) {
  return ValueBuilder().put_when_set("fail", status.fail).put_when_set("warn", status.warn).take();
}

Json rollout_policy_to_value(const RolloutPolicy& policy) {
  Json stages = Json::array();
  for (const auto& stage : policy.stages) stages.push_back(stage_to_value(stage));
  return ValueBuilder()
      .put("appliesTo", applies_to_to_value(policy.applies_to))
      .put("stages", std::move(stages))
      .put("guardrails", guardrails_to_value(policy.guardrails))
      .take();
}

Json applies_to_to_value(const AppliesTo& applies_to) {
  return ValueBuilder().put("agentKinds", agent_kinds_value(applies_to.agent_kinds)).take();
}

Json stage_to_value(const Stage& stage) {
  return ValueBuilder()
      .put("name", stage.name)
      .put("selector", serialize_selector(stage.selector))
      .put_when_set("bakeTime", stage.bake_time)
      .take();
}

Json guardrails_to_value(const Guardrails& guardrails) {
  return ValueBuilder()
      .put_when_set("minInSyncRatio", guardrails.min_in_sync_ratio)
      .put_when_set("maxHealthRegression", guardrails.max_health_regression)
      .put_when_set("maxNotReporting", guardrails.max_not_reporting)
      .take();
}

Json approval_policy_to_value(const ApprovalPolicy& policy) {
  return ValueBuilder().put("anyHost", serialize_selector(policy.any_host)).take();
}

Json placement_to_value(const Placement& placement) {
  return ValueBuilder()
      .put("among", serialize_selector(placement.among))
      .put("count", placement.count)
      .put_when_set("spread", placement.spread)
      .put("label", placement.label.empty() ? Json::object() : Json(placement.label))
      .put_when_set("grace", placement.grace)
      .take();
}

const char* fmt_merge_directive(MergeDirective directive) {
  switch (directive) {
    case MergeDirective::Append:
      return "append";
    case MergeDirective::Replace:
      return "replace";
    case MergeDirective::Remove:
      return "remove";
  }
  return "append";
}

Json instances_to_value(const Instances& instances) {
  Json out = Json::object();
  for (const auto& [key, instance] : instances) {
    ValueBuilder table;
    if (instance.ensure == Ensure::Absent) table.put("ensure", "absent");
    table.put_when_not_empty("options", instance.options);
    if (!instance.merge.empty()) {
      Json merge = Json::object();
      for (const auto& [path, directive] : instance.merge) {
        merge[join_key_path(path)] = fmt_merge_directive(directive);
      }
      table.put("merge", std::move(merge));
    }
    table.put_when_set("raw", instance.raw).put_when_set("notes", instance.notes);
    out[key] = table.take();
  }
  return out;
}

namespace {

Json layer_to_value(const LayerSpec& layer) {
  ValueBuilder out;
  out.put("precedence", layer.precedence).put("agentKind", fmt_agent_kind(layer.agent_kind));
  if (layer.agent_versions) out.put("agentVersions", layer.agent_versions->text);
  out.put_when_not_empty("bundles", layer.bundles)
      .put_when_not_empty("routes", layer.routes)
      .put("selector", serialize_selector(layer.selector))
      .put_when_not_empty("tags", layer.tags);
  if (!layer.instances.empty()) out.put("instances", instances_to_value(layer.instances));
  return out.take();
}

Json bundle_to_value(const BundleSpec& bundle) {
  ValueBuilder out;
  out.put("agentKind", fmt_agent_kind(bundle.agent_kind));
  if (!bundle.instances.empty()) out.put("instances", instances_to_value(bundle.instances));
  return out.take();
}

Json route_to_value(const RouteSpec& route) {
  ValueBuilder out;
  out.put("agentKind", fmt_agent_kind(route.agent_kind));
  if (!route.usable_by_teams.empty()) {
    out.put("usableBy", Json{{"teams", route.usable_by_teams}});
  }
  out.put("output", route.output.is_object() ? route.output : Json::object());
  return out.take();
}

Json settings_to_value(const SettingsSpec& settings) {
  return std::visit(
      [](const auto& record) -> Json {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, TelegrafSettings>) return telegraf_settings_to_value(record);
        if constexpr (std::is_same_v<T, ElasticSettings>) return elastic_settings_to_value(record);
        if constexpr (std::is_same_v<T, VectorSettings>) return vector_settings_to_value(record);
        if constexpr (std::is_same_v<T, JourneySettings>) return journey_settings_to_value(record);
        if constexpr (std::is_same_v<T, RetentionSettings>) return retention_settings_to_value(record);
        if constexpr (std::is_same_v<T, AssistantSettings>) return assistant_settings_to_value(record);
      },
      settings);
}

}  // namespace

Json spec_body_to_value(const ObjectSpec& body) {
  return std::visit(
      [](const auto& spec) -> Json {
        using T = std::decay_t<decltype(spec)>;
        if constexpr (std::is_same_v<T, LayerSpec>) return layer_to_value(spec);
        if constexpr (std::is_same_v<T, BundleSpec>) return bundle_to_value(spec);
        if constexpr (std::is_same_v<T, RouteSpec>) return route_to_value(spec);
        if constexpr (std::is_same_v<T, Secret>) return secret_to_value(spec);
        if constexpr (std::is_same_v<T, Journey>) return journey_to_value(spec);
        if constexpr (std::is_same_v<T, RolloutPolicy>) return rollout_policy_to_value(spec);
        if constexpr (std::is_same_v<T, ApprovalPolicy>) return approval_policy_to_value(spec);
        if constexpr (std::is_same_v<T, SettingsSpec>) return settings_to_value(spec);
        if constexpr (std::is_same_v<T, Placement>) return placement_to_value(spec);
      },
      body);
}

Json object_to_value(const SpecObject& object) {
  return ValueBuilder()
      .put("apiVersion", kSpecApiVersion)
      .put("kind", fmt_spec_kind(object.kind))
      .put("metadata", metadata_to_value(object.metadata))
      .put("spec", spec_body_to_value(object.spec))
      .take();
}

std::string write_canonical_object(const SpecObject& object, const SourceLayout& layout) {
  return write_canonical_document(object_to_value(object), object.kind, layout);
}

}  // namespace qm
