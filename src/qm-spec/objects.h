// The spec object model: one spec document read into its kind, metadata and
// typed body, with every key checked and the first fault reported as one
// message, and the object rendered back into its normal-form value tree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qm-core/json.h"
#include "qm-core/result.h"
#include "qm-core/selector.h"
#include "qm-core/types.h"
#include "qm-spec/layout.h"
#include "qm-spec/objects_read.h"

namespace qm {

// ---- Metadata ---------------------------------------------------------------

struct Metadata {
  std::string name;
  std::string owner;
  std::optional<std::string> description;
  std::map<std::string, std::string> labels;
  bool operator==(const Metadata&) const = default;
};

// ---- Secret and Journey -----------------------------------------------------

enum class Assurance { Low, High };
enum class Charset { Any, Printable };

const char* fmt_assurance(Assurance assurance);
const char* fmt_charset(Charset charset);

struct SecretConstraints {
  Charset charset = Charset::Any;
  std::optional<std::uint32_t> max_length;
  bool operator==(const SecretConstraints&) const = default;
};

struct Secret {
  Assurance min_assurance = Assurance::Low;
  Selector grant;
  std::optional<SecretConstraints> constraints;
  bool operator==(const Secret&) const = default;
};

struct Viewport {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Viewport&) const = default;
};

struct Browser {
  std::string start_url;
  std::vector<std::string> allow_hosts;
  std::optional<Viewport> viewport;
  bool operator==(const Browser&) const = default;
};

struct Desktop {
  std::string app;
  bool operator==(const Desktop&) const = default;
};

struct SecretRef {
  std::string secret_ref;  // the name of a Secret object
  bool operator==(const SecretRef&) const = default;
};

struct Journey {
  std::string interval;
  std::string timeout;
  Selector selector;
  std::optional<Browser> browser;
  std::optional<Desktop> desktop;
  std::map<std::string, SecretRef> secrets;  // name the script uses -> secret
  std::string script;
  bool evidence = true;
  bool operator==(const Journey&) const = default;
};

// ---- Settings ---------------------------------------------------------------

struct Heartbeat {
  std::optional<std::string> interval;
  std::optional<std::string> log_level;
  std::optional<std::uint32_t> log_limit;
  bool operator==(const Heartbeat&) const = default;
};

struct HeartbeatStatus {
  std::optional<std::string> fail;
  std::optional<std::string> warn;
  bool operator==(const HeartbeatStatus&) const = default;
};

struct TelegrafSettings {
  std::optional<std::uint32_t> render_level;
  std::optional<std::string> watch_interval;
  std::optional<Heartbeat> heartbeat;
  std::optional<HeartbeatStatus> status;
  bool operator==(const TelegrafSettings&) const = default;
};

struct ElasticSettings {
  std::optional<std::uint32_t> render_level;
  std::optional<std::string> poll_timeout;
  bool operator==(const ElasticSettings&) const = default;
};

struct VectorSettings {
  std::optional<std::uint32_t> render_level;
  std::optional<std::string> poll_interval;
  std::optional<Heartbeat> heartbeat;
  bool operator==(const VectorSettings&) const = default;
};

struct JourneySettings {
  std::optional<std::uint32_t> render_level;
  std::vector<std::string> metric_labels;
  std::optional<std::uint32_t> failed_runs_kept;
  std::optional<std::uint32_t> passed_runs_kept;
  bool operator==(const JourneySettings&) const = default;
};

struct RetentionSettings {
  std::optional<std::string> status_events;
  std::optional<std::string> agent_logs;
  std::optional<std::string> secret_deliveries;
  std::optional<std::string> artifacts_unreferenced;
  std::optional<std::string> silent_agents;
  bool operator==(const RetentionSettings&) const = default;
};

struct AssistantSettings {
  std::optional<std::string> default_model;
  std::optional<std::string> prompt_addendum;
  bool operator==(const AssistantSettings&) const = default;
};

// One of the six, chosen by the Settings object's name.
using SettingsSpec = std::variant<TelegrafSettings, ElasticSettings, VectorSettings, JourneySettings, RetentionSettings,
                                  AssistantSettings>;

// ---- Policies and placement -------------------------------------------------

struct AppliesTo {
  std::vector<AgentKind> agent_kinds;
  bool operator==(const AppliesTo&) const = default;
};

struct Stage {
  std::string name;
  Selector selector;
  std::optional<std::string> bake_time;
  bool operator==(const Stage&) const = default;
};

struct Guardrails {
  std::optional<double> min_in_sync_ratio;
  std::optional<double> max_health_regression;
  std::optional<double> max_not_reporting;
  bool operator==(const Guardrails&) const = default;
};

struct RolloutPolicy {
  AppliesTo applies_to;
  std::vector<Stage> stages;
  Guardrails guardrails;
  bool operator==(const RolloutPolicy&) const = default;
};

struct ApprovalPolicy {
  Selector any_host;
  bool operator==(const ApprovalPolicy&) const = default;
};

struct Placement {
  Selector among;
  std::uint32_t count = 0;
  std::optional<std::string> spread;
  std::map<std::string, std::string> label;
  std::optional<std::string> grace;
  bool operator==(const Placement&) const = default;
};

// ---- Layer, Bundle, Route ---------------------------------------------------

enum class Ensure { Present, Absent };
enum class MergeDirective { Append, Replace, Remove };

const char* fmt_merge_directive(MergeDirective directive);

// Segments of a dotted key path; ordered segment by segment, bytewise, a
// prefix before its extensions.
using MergePath = std::vector<std::string>;

struct InstanceSpec {
  Ensure ensure = Ensure::Present;
  Json options = Json::object();
  std::map<MergePath, MergeDirective> merge;
  std::optional<std::string> raw;
  std::optional<std::string> notes;
  bool operator==(const InstanceSpec&) const = default;
};

using Instances = std::map<std::string, InstanceSpec>;

// One comparator of an agent-version requirement, e.g. ">=1.30" or "^2".
struct VersionComparator {
  enum class Op { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };
  Op op = Op::Caret;
  std::optional<std::uint64_t> major;  // none for "*"
  std::optional<std::uint64_t> minor;
  std::optional<std::uint64_t> patch;
  std::string pre;
  bool operator==(const VersionComparator&) const = default;
};

// The `agentVersions` text as written, beside its parsed requirement.
struct AgentVersions {
  std::string text;
  std::vector<VersionComparator> comparators;
  bool operator==(const AgentVersions&) const = default;
};

struct LayerSpec {
  std::int64_t precedence = 0;
  AgentKind agent_kind{};
  std::optional<AgentVersions> agent_versions;
  std::vector<std::string> bundles;
  std::vector<std::string> routes;
  Selector selector;
  Json tags = Json::object();  // object of texts, kept as written
  Instances instances;
  bool operator==(const LayerSpec&) const = default;
};

struct BundleSpec {
  AgentKind agent_kind{};
  Instances instances;
  bool operator==(const BundleSpec&) const = default;
};

struct RouteSpec {
  AgentKind agent_kind{};
  std::vector<std::string> usable_by_teams;
  Json output = Json::object();
  bool operator==(const RouteSpec&) const = default;
};

// ---- The document -----------------------------------------------------------

// The one API version of spec documents.
inline constexpr const char* kSpecApiVersion = "v1alpha1";

// In SpecKind order.
using ObjectSpec = std::variant<LayerSpec, BundleSpec, RouteSpec, Secret, Journey, RolloutPolicy, ApprovalPolicy,
                                SettingsSpec, Placement>;

struct SpecObject {
  SpecKind kind{};
  Metadata metadata;
  ObjectSpec spec;
  bool operator==(const SpecObject&) const = default;
};

// Reads a document's value tree (an object with apiVersion, kind, metadata
// and spec). The error's display is the one message, e.g.
// "metadata: missing field `owner`" or "spec: stages[1]: missing field `selector`".
Result<SpecObject> parse_spec_object(const Json& document);

// The object's normal-form value tree: apiVersion, kind, metadata, spec.
Json object_to_value(const SpecObject& object);

// The body of a document of `kind` whose metadata name is `name`; messages
// come without the "spec: " prefix.
Result<ObjectSpec> check_object_body(SpecKind kind, const std::string& name, const Json& body);

// Succeeds for an object whose every key is in `allowed`; else "expected a
// table" or "unknown field \"k\"" for the first other key in key order.
Status check_table_keys(const Json& value, const std::vector<std::string>& allowed);

// The `instances` value of a Layer or Bundle body (nullptr when absent).
Result<Instances> check_instances(const Json* value);
std::string instance_keys_message(const std::string& key, const Json& table, const std::string& message);

Result<AgentKind> read_agent_kind(const Json& body);
Result<AgentVersions> parse_agent_versions(const std::string& text);
// A list of texts under `key` of the body (empty when absent); the message
// is value_to_string_list's, without the key in front.
Result<std::vector<std::string>> read_string_list_key(const Json& body, const std::string& key);
// Path-tracked readers whose error display is format_read_error's text.
Result<std::vector<std::string>> value_to_string_list(const Json& value);
Result<TelegrafSettings> value_to_telegraf_settings(const Json& value);
Result<ElasticSettings> value_to_elastic_settings(const Json& value);
Result<VectorSettings> value_to_vector_settings(const Json& value);
Result<JourneySettings> value_to_journey_settings(const Json& value);
Result<RetentionSettings> value_to_retention_settings(const Json& value);
Result<AssistantSettings> value_to_assistant_settings(const Json& value);

// The text under "plugin" of an instance or of a route's output table; none
// when absent or not a text. One function serves both callers.
std::optional<std::string> instance_plugin(const Json& table);
inline std::optional<std::string> route_output_plugin(const RouteSpec& route) { return instance_plugin(route.output); }

// ---- Tracked entry points (error kind: TrackedReadError) --------------------

Result<std::vector<std::string>> deserialize_tracked_string_list(const Json& value);
Result<Secret> deserialize_tracked_secret(const Json& value);
Result<Journey> deserialize_tracked_journey(const Json& value);
Result<Placement> deserialize_tracked_placement(const Json& value);
Result<RolloutPolicy> deserialize_tracked_rollout_policy(const Json& value);
Result<ApprovalPolicy> deserialize_tracked_approval_policy(const Json& value);
Result<TelegrafSettings> deserialize_tracked_telegraf_settings(const Json& value);
Result<ElasticSettings> deserialize_tracked_elastic_settings(const Json& value);
Result<VectorSettings> deserialize_tracked_vector_settings(const Json& value);
Result<JourneySettings> deserialize_tracked_journey_settings(const Json& value);
Result<RetentionSettings> deserialize_tracked_retention_settings(const Json& value);
Result<AssistantSettings> deserialize_tracked_assistant_settings(const Json& value);

// The metadata table, read without a key path: the error is the message alone.
Result<Metadata> deserialize_metadata_from_value(const Json& value);

// A selector field's value (table form only), at the context's position.
Status deserialize_selector(const Json& value, Selector& out, ReadContext& context);
Json serialize_selector(const Selector& selector);

// Readers of the enumerations, for the record engine.
Status read_value(const Json& value, Selector& out, ReadContext& context);
Status read_value(const Json& value, AgentKind& out, ReadContext& context);
Status read_value(const Json& value, Assurance& out, ReadContext& context);
Status read_value(const Json& value, Charset& out, ReadContext& context);

// ---- Renderings -------------------------------------------------------------

// The canonical text of an accepted object: its rendering written with the
// key orders of its kind and the comments of the source layout.
std::string write_canonical_object(const SpecObject& object, const SourceLayout& layout);

Json spec_body_to_value(const ObjectSpec& body);
Json instances_to_value(const Instances& instances);
Json metadata_to_value(const Metadata& metadata);
Json secret_to_value(const Secret& secret);
Json secret_constraints_to_value(const SecretConstraints& constraints);
Json journey_to_value(const Journey& journey);
Json browser_to_value(const Browser& browser);
Json viewport_to_value(const Viewport& viewport);
Json desktop_to_value(const Desktop& desktop);
Json secret_ref_to_value(const SecretRef& ref);
Json telegraf_settings_to_value(const TelegrafSettings& settings);
Json elastic_settings_to_value(const ElasticSettings& settings);
Json vector_settings_to_value(const VectorSettings& settings);
Json journey_settings_to_value(const JourneySettings& settings);
Json retention_settings_to_value(const RetentionSettings& settings);
Json assistant_settings_to_value(const AssistantSettings& settings);
Json heartbeat_to_value(const Heartbeat& heartbeat);
Json heartbeat_status_to_value(const HeartbeatStatus& status);
Json rollout_policy_to_value(const RolloutPolicy& policy);
Json applies_to_to_value(const AppliesTo& applies_to);
Json stage_to_value(const Stage& stage);
Json guardrails_to_value(const Guardrails& guardrails);
Json approval_policy_to_value(const ApprovalPolicy& policy);
Json placement_to_value(const Placement& placement);

}  // namespace qm
