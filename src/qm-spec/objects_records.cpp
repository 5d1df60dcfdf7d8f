// The field lists of every typed record of the spec tree, in declaration
// order (the order of unknown-key messages and of the positional form).
#include <array>

#include "qm-spec/objects.h"

namespace qm {

const char* fmt_assurance(Assurance assurance) { return assurance == Assurance::High ? "high" : "low"; }

const char* fmt_charset(Charset charset) { return charset == Charset::Printable ? "printable" : "any"; }

// ---- Enumerations and selectors ---------------------------------------------

namespace {

template <class E>
Status read_enum(const Json& value, E& out, const std::vector<EnumName>& names, ReadContext& context) {
  int index = 0;
  QM_TRY(read_enum_index(value, names, index, context));
  out = static_cast<E>(index);
  return ok_status();
}

const std::vector<EnumName>& agent_kind_names() {
  static const std::vector<EnumName> names = [] {
    std::vector<EnumName> out;
    for (int i = 0; i < 4; ++i) out.push_back({std::string(fmt_agent_kind(static_cast<AgentKind>(i))), i});
    return out;
  }();
  return names;
}

}  // namespace

Status read_value(const Json& value, AgentKind& out, ReadContext& context) {
  return read_enum(value, out, agent_kind_names(), context);
}

Status read_value(const Json& value, Assurance& out, ReadContext& context) {
  static const std::vector<EnumName> names = {{"low", 0}, {"high", 1}};
  return read_enum(value, out, names, context);
}

Status read_value(const Json& value, Charset& out, ReadContext& context) {
  static const std::vector<EnumName> names = {{"any", 0}, {"printable", 1}};
  return read_enum(value, out, names, context);
}

Status deserialize_selector(const Json& value, Selector& out, ReadContext& context) {
  Json copy;
  QM_TRY(read_value(value, copy, context));
  auto selector = selector_from_value(copy);
  if (!selector.ok()) return context.fail(selector.error().display());
  out = std::move(selector).value();
  return ok_status();
}

Status read_value(const Json& value, Selector& out, ReadContext& context) {
  return deserialize_selector(value, out, context);
}

Json serialize_selector(const Selector& selector) { return selector_to_value(selector); }

// ---- Record tables ----------------------------------------------------------

#define QM_RECORD(Type, ...)                                     \
  template <>                                                    \
  struct RecordTraits<Type> {                                    \
    static const RecordSpec<Type>& spec() {                      \
      static const RecordSpec<Type> table{#Type, {__VA_ARGS__}}; \
      return table;                                              \
    }                                                            \
  };

QM_RECORD(Metadata,                                               //
          field_required<&Metadata::name>("name"),                //
          field_required<&Metadata::owner>("owner"),              //
          field_optional<&Metadata::description>("description"),  //
          field_defaulted<&Metadata::labels>("labels", {}))

QM_RECORD(SecretConstraints,                                                      //
          field_defaulted<&SecretConstraints::charset>("charset", Charset::Any),  //
          field_optional<&SecretConstraints::max_length>("maxLength"))

QM_RECORD(Secret,                                                                   //
          field_defaulted<&Secret::min_assurance>("minAssurance", Assurance::Low),  //
          field_required<&Secret::grant>("grant"),                                  //
          field_optional<&Secret::constraints>("constraints"))

QM_RECORD(Viewport,                                   //
          field_required<&Viewport::width>("width"),  //
          field_required<&Viewport::height>("height"))

QM_RECORD(Browser,                                                   //
          field_required<&Browser::start_url>("startUrl"),           //
          field_defaulted<&Browser::allow_hosts>("allowHosts", {}),  //
          field_optional<&Browser::viewport>("viewport"))

QM_RECORD(Desktop, field_required<&Desktop::app>("app"))

QM_RECORD(SecretRef, field_required<&SecretRef::secret_ref>("secretRef"))

QM_RECORD(Journey,                                            //
          field_required<&Journey::interval>("interval"),     //
          field_required<&Journey::timeout>("timeout"),       //
          field_required<&Journey::selector>("selector"),     //
          field_optional<&Journey::browser>("browser"),       //
          field_optional<&Journey::desktop>("desktop"),       //
          field_defaulted<&Journey::secrets>("secrets", {}),  //
          field_required<&Journey::script>("script"),         //
          field_defaulted<&Journey::evidence>("evidence", true))

QM_RECORD(Heartbeat,                                          //
          field_optional<&Heartbeat::interval>("interval"),   //
          field_optional<&Heartbeat::log_level>("logLevel"),  //
          field_optional<&Heartbeat::log_limit>("logLimit"))

QM_RECORD(HeartbeatStatus,                                 //
          field_optional<&HeartbeatStatus::fail>("fail"),  //
          field_optional<&HeartbeatStatus::warn>("warn"))

QM_RECORD(TelegrafSettings,                                                    //
          field_optional<&TelegrafSettings::render_level>("renderLevel"),      //
          field_optional<&TelegrafSettings::watch_interval>("watchInterval"),  //
          field_optional<&TelegrafSettings::heartbeat>("heartbeat"),           //
          field_optional<&TelegrafSettings::status>("status"))

QM_RECORD(ElasticSettings,                                                //
          field_optional<&ElasticSettings::render_level>("renderLevel"),  //
          field_optional<&ElasticSettings::poll_timeout>("pollTimeout"))

QM_RECORD(VectorSettings,                                                  //
          field_optional<&VectorSettings::render_level>("renderLevel"),    //
          field_optional<&VectorSettings::poll_interval>("pollInterval"),  //
          field_optional<&VectorSettings::heartbeat>("heartbeat"))

QM_RECORD(JourneySettings,                                                       //
          field_optional<&JourneySettings::render_level>("renderLevel"),         //
          field_defaulted<&JourneySettings::metric_labels>("metricLabels", {}),  //
          field_optional<&JourneySettings::failed_runs_kept>("failedRunsKept"),  //
          field_optional<&JourneySettings::passed_runs_kept>("passedRunsKept"))

QM_RECORD(RetentionSettings,                                                                    //
          field_optional<&RetentionSettings::status_events>("statusEvents"),                    //
          field_optional<&RetentionSettings::agent_logs>("agentLogs"),                          //
          field_optional<&RetentionSettings::secret_deliveries>("secretDeliveries"),            //
          field_optional<&RetentionSettings::artifacts_unreferenced>("artifactsUnreferenced"),  //
          field_optional<&RetentionSettings::silent_agents>("silentAgents"))

QM_RECORD(AssistantSettings,                                                  //
          field_optional<&AssistantSettings::default_model>("defaultModel"),  //
          field_optional<&AssistantSettings::prompt_addendum>("promptAddendum"))

QM_RECORD(AppliesTo, field_required<&AppliesTo::agent_kinds>("agentKinds"))

QM_RECORD(Stage,                                         //
          field_required<&Stage::name>("name"),          //
          field_required<&Stage::selector>("selector"),  //
          field_optional<&Stage::bake_time>("bakeTime"))

QM_RECORD(Guardrails,                                                                 //
          field_optional<&Guardrails::min_in_sync_ratio>("minInSyncRatio"),           //
          field_optional<&Guardrails::max_health_regression>("maxHealthRegression"),  //
          field_optional<&Guardrails::max_not_reporting>("maxNotReporting"))

QM_RECORD(RolloutPolicy,                                            //
          field_required<&RolloutPolicy::applies_to>("appliesTo"),  //
          field_required<&RolloutPolicy::stages>("stages"),         //
          field_defaulted<&RolloutPolicy::guardrails>("guardrails", {}))

QM_RECORD(ApprovalPolicy, field_required<&ApprovalPolicy::any_host>("anyHost"))

QM_RECORD(Placement,                                     //
          field_required<&Placement::among>("among"),    //
          field_required<&Placement::count>("count"),    //
          field_optional<&Placement::spread>("spread"),  //
          field_required<&Placement::label>("label"),    //
          field_optional<&Placement::grace>("grace"))

#undef QM_RECORD

// ---- Entry points -----------------------------------------------------------

Result<std::vector<std::string>> deserialize_tracked_string_list(const Json& value) {
  return read_tracked<std::vector<std::string>>(value);
}
Result<Secret> deserialize_tracked_secret(const Json& value) { return read_tracked<Secret>(value); }
Result<Journey> deserialize_tracked_journey(const Json& value) { return read_tracked<Journey>(value); }
Result<Placement> deserialize_tracked_placement(const Json& value) { return read_tracked<Placement>(value); }
Result<RolloutPolicy> deserialize_tracked_rollout_policy(const Json& value) {
  return read_tracked<RolloutPolicy>(value);
}
Result<ApprovalPolicy> deserialize_tracked_approval_policy(const Json& value) {
  return read_tracked<ApprovalPolicy>(value);
}
Result<TelegrafSettings> deserialize_tracked_telegraf_settings(const Json& value) {
  return read_tracked<TelegrafSettings>(value);
}
Result<ElasticSettings> deserialize_tracked_elastic_settings(const Json& value) {
  return read_tracked<ElasticSettings>(value);
}
Result<VectorSettings> deserialize_tracked_vector_settings(const Json& value) {
  return read_tracked<VectorSettings>(value);
}
Result<JourneySettings> deserialize_tracked_journey_settings(const Json& value) {
  return read_tracked<JourneySettings>(value);
}
Result<RetentionSettings> deserialize_tracked_retention_settings(const Json& value) {
  return read_tracked<RetentionSettings>(value);
}
Result<AssistantSettings> deserialize_tracked_assistant_settings(const Json& value) {
  return read_tracked<AssistantSettings>(value);
}

Result<Metadata> deserialize_metadata_from_value(const Json& value) {
  ReadContext context;  // the path is dropped: metadata errors carry none
  Metadata metadata;
  Status status = read_value(value, metadata, context);
  if (!status.ok()) return Error::msg(status.error().display());
  return metadata;
}

namespace {

// The text form of a tracked failure, for the body checks.
template <class T>
Result<T> as_message(Result<T> result) {
  if (result.ok()) return result;
  return Error::msg(result.error().display());
}

}  // namespace

Result<std::vector<std::string>> value_to_string_list(const Json& value) {
  return as_message(deserialize_tracked_string_list(value));
}
Result<TelegrafSettings> value_to_telegraf_settings(const Json& value) {
  return as_message(deserialize_tracked_telegraf_settings(value));
}
Result<ElasticSettings> value_to_elastic_settings(const Json& value) {
  return as_message(deserialize_tracked_elastic_settings(value));
}
Result<VectorSettings> value_to_vector_settings(const Json& value) {
  return as_message(deserialize_tracked_vector_settings(value));
}
Result<JourneySettings> value_to_journey_settings(const Json& value) {
  return as_message(deserialize_tracked_journey_settings(value));
}
Result<RetentionSettings> value_to_retention_settings(const Json& value) {
  return as_message(deserialize_tracked_retention_settings(value));
}
Result<AssistantSettings> value_to_assistant_settings(const Json& value) {
  return as_message(deserialize_tracked_assistant_settings(value));
}

}  // namespace qm
