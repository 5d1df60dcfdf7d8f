// The document frame and the per-kind body checks: Layer, Bundle and Route
// bodies key by key (with their instance tables), the typed bodies through
// the tracked record readers.
#include <limits>

#include "qm-core/json.h"
#include "qm-core/text.h"
#include "qm-spec/keypath.h"
#include "qm-spec/objects.h"

namespace qm {

namespace {}  // namespace

Status check_table_keys(const Json& value, const std::vector<std::string>& allowed) {
  if (!value.is_object()) return Error::msg("expected a table");
  for (const auto& [key, item] : value.items()) {
    (void)item;
    bool known = false;
    for (const auto& name : allowed) {
      if (name == key) {
        known = true;
        break;
      }
    }
    if (!known) return Error::msg("unknown field " + qm::quoted(key));
  }
  return ok_status();
}

std::optional<std::string> instance_plugin(const Json& table) {
  if (!table.is_object()) return std::nullopt;
  const Json* plugin = json_member(table, "plugin");
  if (plugin == nullptr || !plugin->is_string()) return std::nullopt;
  return plugin->get<std::string>();
}

// ---- Instance tables --------------------------------------------------------

namespace {

const std::vector<std::string>& instance_keys() {
  static const std::vector<std::string> keys = {"ensure", "options", "merge", "raw", "notes"};
  return keys;
}

bool is_instance_key(const std::string& key) {
  for (const auto& name : instance_keys()) {
    if (name == key) return true;
  }
  return false;
}

Result<MergeDirective> parse_merge_directive(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "append") return MergeDirective::Append;
    if (text == "replace") return MergeDirective::Replace;
    if (text == "remove") return MergeDirective::Remove;
  }
  return Error::msg("not a directive");
}

Result<std::optional<std::string>> optional_text(const Json& table, const char* key, const std::string& instance) {
  const Json* value = json_member(table, key);
  if (value == nullptr) return std::optional<std::string>{};
  if (!value->is_string()) {
    return Error::msg("instances." + qm::quoted(instance) + "." + key + " must be a string");
  }
  return std::optional<std::string>(value->get<std::string>());
}

Result<InstanceSpec> check_instance(const std::string& key, const Json& table) {
  const std::string where = "instances." + qm::quoted(key);
  auto checked = check_table_keys(table, instance_keys());
  if (!checked.ok()) return Error::msg(instance_keys_message(key, table, checked.error().display()));

  InstanceSpec instance;
  if (const Json* ensure = json_member(table, "ensure")) {
    if (ensure->is_string() && ensure->get_ref<const std::string&>() == "present") {
      instance.ensure = Ensure::Present;
    } else if (ensure->is_string() && ensure->get_ref<const std::string&>() == "absent") {
      instance.ensure = Ensure::Absent;
    } else {
      return Error::msg(where + ".ensure must be \"present\" or \"absent\"");
    }
  }
  if (const Json* options = json_member(table, "options")) {
    if (!options->is_object()) return Error::msg(where + ".options must be a table");
    instance.options = *options;
  }
  if (const Json* merge = json_member(table, "merge")) {
    if (!merge->is_object()) return Error::msg(where + ".merge must be a table");
    // Which merge key first named each path: two keys for one path would
    // leave only one of them in the canonical text, and an edit to the
    // other would vanish unseen.
    std::map<MergePath, std::string> named_by;
    for (const auto& [merge_key, value] : merge->items()) {
      auto directive = parse_merge_directive(value);
      if (!directive.ok()) {
        return Error::msg(where + ".merge." + qm::quoted(merge_key) + ": directive must be append, replace or remove");
      }
      auto path = parse_key_path(merge_key);
      if (!path.ok()) return Error::msg(where + ".merge: " + path.error().display());
      MergePath segments = std::move(path).value();
      auto [it, fresh] = named_by.emplace(segments, merge_key);
      if (!fresh) {
        return Error::msg(where + ".merge: " + qm::quoted(it->second) + " and " + qm::quoted(merge_key) +
                          " name the same path");
      }
      instance.merge.emplace(std::move(segments), *directive);
    }
  }
  QM_TRY_ASSIGN(instance.raw, optional_text(table, "raw", key));
  QM_TRY_ASSIGN(instance.notes, optional_text(table, "notes", key));
  return instance;
}

}  // namespace

std::string instance_keys_message(const std::string& key, const Json& table, const std::string& message) {
  const std::string head = "instances." + qm::quoted(key) + ": " + message;
  if (!table.is_object() || table.empty() || key.find('.') != std::string::npos) return head;
  auto first = table.begin();
  if (!first.value().is_object()) return head;
  std::string suggested = key + "." + first.key();
  for (const auto& [inner, value] : first.value().items()) {
    (void)value;
    if (!is_instance_key(inner)) {
      suggested += "." + inner;
      break;
    }
  }
  return head + "; instance keys are one quoted key: [spec.instances.\"" + suggested + "\"]";
}

Result<Instances> check_instances(const Json* value) {
  Instances instances;
  if (value == nullptr) return instances;
  if (!value->is_object()) return Error::msg("instances must be a table");
  for (const auto& [key, table] : value->items()) {
    QM_TRY_ASSIGN(auto instance, check_instance(key, table));
    instances.emplace(key, std::move(instance));
  }
  return instances;
}

// ---- Layer, Bundle, Route ---------------------------------------------------

Result<AgentKind> read_agent_kind(const Json& body) {
  const Json* value = json_member(body, "agentKind");
  if (value == nullptr || !value->is_string()) return Error::msg("missing agentKind");
  auto kind = parse_agent_kind(value->get_ref<const std::string&>());
  if (!kind.ok()) return Error::msg(kind.error().display());
  if (*kind == AgentKind::QuillmarshAgent) {
    return Error::msg("agentKind quillmarsh-agent is configured by Journey objects");
  }
  return kind;
}

Result<std::vector<std::string>> read_string_list_key(const Json& body, const std::string& key) {
  auto it = body.find(key);
  if (it == body.end()) return std::vector<std::string>{};
  return value_to_string_list(*it);
}

namespace {

Result<LayerSpec> check_layer(const Json& body) {
  QM_TRY(check_table_keys(
      body, {"precedence", "agentKind", "agentVersions", "bundles", "routes", "selector", "tags", "instances"}));
  LayerSpec layer;
  const Json* precedence = json_member(body, "precedence");
  if (precedence == nullptr || !precedence->is_number_integer() ||
      (precedence->is_number_unsigned() &&
       precedence->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return Error::msg("missing or non-integer precedence");
  }
  layer.precedence = precedence->get<std::int64_t>();
  QM_TRY_ASSIGN(layer.agent_kind, read_agent_kind(body));
  if (const Json* versions = json_member(body, "agentVersions")) {
    if (!versions->is_string()) return Error::msg("agentVersions must be a string");
    QM_TRY_ASSIGN(layer.agent_versions, parse_agent_versions(versions->get<std::string>()));
  }
  const Json* selector = json_member(body, "selector");
  if (selector == nullptr) {
    return Error::msg("missing selector (use selector = {} for every host)");
  }
  auto parsed = selector_from_value(*selector);
  if (!parsed.ok()) return Error::msg("selector: " + parsed.error().display());
  layer.selector = std::move(parsed).value();
  if (const Json* tags = json_member(body, "tags")) {
    if (!tags->is_object()) return Error::msg("tags must be a table");
    for (const auto& [key, value] : tags->items()) {
      if (!value.is_string()) return Error::msg("tags." + key + " must be a string");
    }
    layer.tags = *tags;
  }
  for (auto [key, list] : {std::pair{"bundles", &layer.bundles}, {"routes", &layer.routes}}) {
    auto read = read_string_list_key(body, key);
    if (!read.ok()) return Error::msg(std::string(key) + ": " + read.error().display());
    *list = std::move(read).value();
  }
  QM_TRY_ASSIGN(layer.instances, check_instances(json_member(body, "instances")));
  return layer;
}

Result<BundleSpec> check_bundle(const Json& body) {
  QM_TRY(check_table_keys(body, {"agentKind", "instances"}));
  BundleSpec bundle;
  QM_TRY_ASSIGN(bundle.agent_kind, read_agent_kind(body));
  QM_TRY_ASSIGN(bundle.instances, check_instances(json_member(body, "instances")));
  return bundle;
}

Result<RouteSpec> check_route(const Json& body) {
  QM_TRY(check_table_keys(body, {"agentKind", "usableBy", "output"}));
  RouteSpec route;
  QM_TRY_ASSIGN(route.agent_kind, read_agent_kind(body));
  if (const Json* usable_by = json_member(body, "usableBy")) {
    QM_TRY(check_table_keys(*usable_by, {"teams"}));
    if (const Json* teams = json_member(*usable_by, "teams")) {
      auto read = value_to_string_list(*teams);
      if (!read.ok()) return Error::msg("usableBy.teams: " + read.error().display());
      route.usable_by_teams = std::move(read).value();
    }
  }
  const Json* output = json_member(body, "output");
  if (output == nullptr || !output->is_object()) {
    return Error::msg("route needs an [spec.output] table");
  }
  route.output = *output;
  return route;
}

struct SettingsReader {
  const char* name;
  Result<SettingsSpec> (*read)(const Json& body);
};

template <class T, Result<T> (*Read)(const Json&)>
Result<SettingsSpec> read_settings(const Json& body) {
  QM_TRY_ASSIGN(T settings, Read(body));
  return SettingsSpec(std::move(settings));
}

const std::vector<SettingsReader>& settings_readers() {
  static const std::vector<SettingsReader> readers = {
      {"telegraf", read_settings<TelegrafSettings, value_to_telegraf_settings>},
      {"elastic-agent", read_settings<ElasticSettings, value_to_elastic_settings>},
      {"vector", read_settings<VectorSettings, value_to_vector_settings>},
      {"journeys", read_settings<JourneySettings, value_to_journey_settings>},
      {"retention", read_settings<RetentionSettings, value_to_retention_settings>},
      {"assistant", read_settings<AssistantSettings, value_to_assistant_settings>},
  };
  return readers;
}

Result<SettingsSpec> check_settings(const std::string& name, const Json& body) {
  std::string names;
  for (const auto& reader : settings_readers()) {
    if (reader.name == name) return reader.read(body);
    if (!names.empty()) names += ", ";
    names += reader.name;
  }
  return Error::msg("unknown Settings object " + qm::quoted(name) + "; expected one of " + names);
}

// A typed body read with path tracking, as one message.
template <class T>
Result<ObjectSpec> tracked_body(Result<T> read) {
  if (!read.ok()) return Error::msg(read.error().display());
  return ObjectSpec(std::move(read).value());
}

template <class T>
Result<ObjectSpec> as_body(Result<T> read) {
  if (!read.ok()) return std::move(read).error();
  return ObjectSpec(std::move(read).value());
}

}  // namespace

Result<ObjectSpec> check_object_body(SpecKind kind, const std::string& name, const Json& body) {
  switch (kind) {
    case SpecKind::Layer:
      return as_body(check_layer(body));
    case SpecKind::Bundle:
      return as_body(check_bundle(body));
    case SpecKind::Route:
      return as_body(check_route(body));
    case SpecKind::Secret:
      return tracked_body(deserialize_tracked_secret(body));
    case SpecKind::Journey:
      return tracked_body(deserialize_tracked_journey(body));
    case SpecKind::RolloutPolicy:
      return tracked_body(deserialize_tracked_rollout_policy(body));
    case SpecKind::ApprovalPolicy:
      return tracked_body(deserialize_tracked_approval_policy(body));
    case SpecKind::Settings:
      return as_body(check_settings(name, body));
    case SpecKind::Placement:
      return tracked_body(deserialize_tracked_placement(body));
  }
  return Error::msg("unknown SpecKind");
}

// ---- The document frame -----------------------------------------------------

Result<SpecObject> parse_spec_object(const Json& document) {
  if (!document.is_object()) return Error::msg("document must be a table");
  for (const auto& [key, value] : document.items()) {
    (void)value;
    if (key != "apiVersion" && key != "kind" && key != "metadata" && key != "spec") {
      return Error::msg("unknown top-level key " + qm::quoted(key));
    }
  }
  const Json* version = json_member(document, "apiVersion");
  if (version == nullptr || !version->is_string()) return Error::msg("missing apiVersion");
  if (version->get_ref<const std::string&>() != kSpecApiVersion) {
    return Error::msg("unsupported apiVersion " + qm::quoted(version->get<std::string>()) + ", expected " +
                      qm::quoted(kSpecApiVersion));
  }
  const Json* kind_text = json_member(document, "kind");
  if (kind_text == nullptr || !kind_text->is_string()) return Error::msg("missing kind");
  auto kind = parse_spec_kind(kind_text->get_ref<const std::string&>());
  if (!kind.ok()) return Error::msg(kind.error().display());

  const Json* metadata_value = json_member(document, "metadata");
  if (metadata_value == nullptr) return Error::msg("missing [metadata]");
  auto metadata = deserialize_metadata_from_value(*metadata_value);
  if (!metadata.ok()) return Error::msg("metadata: " + metadata.error().display());

  const Json* spec_value = json_member(document, "spec");
  static const Json empty_body = Json::object();
  auto body = check_object_body(*kind, metadata->name, spec_value ? *spec_value : empty_body);
  if (!body.ok()) return Error::msg("spec: " + body.error().display());

  return SpecObject{*kind, std::move(metadata).value(), std::move(body).value()};
}

}  // namespace qm
