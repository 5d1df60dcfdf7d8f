#include "qm-spec/canonical.h"
#include "qm-core/json.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "qm-spec/toml.h"
#include "qm-spec/toml_text.h"

namespace qm {
namespace {

constexpr std::array<std::string_view, 13> kInlineTableKeys = {
    "grant",    "among",    "label",     "labels",    "anyHost",     "browser",    "selector",
    "usableBy", "viewport", "appliesTo", "heartbeat", "constraints", "matchLabels"};

bool is_inline_table_key(std::string_view key) {
  return std::find(kInlineTableKeys.begin(), kInlineTableKeys.end(), key) != kInlineTableKeys.end();
}

bool is_inline_array_key(std::string_view key) { return is_inline_table_key(key) || key == "matchExpressions"; }

bool starts_inline_small(std::string_view key) { return key == "tags" || key == "output" || key == "options"; }

bool has_secret_ref(const Json& value) { return value.is_object() && value.contains("secretRef"); }

bool is_plain_table(const Json& value) { return value.is_object() && !has_secret_ref(value); }

// A non-empty array whose elements are all tables without `secretRef`.
bool is_table_array(const Json& value) {
  return value.is_array() && !value.empty() && std::all_of(value.begin(), value.end(), is_plain_table);
}

bool is_array_of_tables(const std::string& key, const Json& value) {
  return is_table_array(value) && !is_inline_array_key(key);
}

// Whether an entry is written as a "key = value" line of its table.
bool is_key_line(const std::string& key, const Json& value, bool inline_small) {
  if (is_array_of_tables(key, value)) return false;
  return !value.is_object() || should_inline_table(key, value, inline_small);
}

// The header line is left out when every entry of a non-empty table is a
// sub-table or an array of tables.
bool needs_header(const Json& table, bool inline_small) {
  if (table.empty()) return true;
  for (const auto& [key, value] : table.items())
    if (is_key_line(key, value, inline_small)) return true;
  return false;
}

std::string header_text(const std::vector<std::string>& path) {
  std::string text;
  for (const auto& segment : path) {
    if (!text.empty()) text += '.';
    text += toml_key_text(segment);
  }
  return text;
}

class CanonicalWriter {
 public:
  CanonicalWriter(const KeyOrderLookup& orders, const SourceLayout* layout) : orders_(orders), layout_(layout) {}

  std::string write(const Json& document) {
    for (const char* key : {"apiVersion", "kind"})
      if (const Json* value = json_member(document, key)) key_value_line({key}, key, *value);

    if (const Json* metadata = json_member(document, "metadata"); metadata && metadata->is_object()) {
      std::vector<std::string> header = {"metadata"};
      SourcePath source = header;
      blank_line();
      comment_lines(source);
      out_ += "[metadata]\n";
      table(header, source, *metadata, lookup(header, false), false);
    }

    if (const Json* spec = json_member(document, "spec"); spec && spec->is_object()) {
      std::vector<std::string> header = {"spec"};
      SourcePath source = header;
      blank_line();
      if (needs_header(*spec, false)) {
        comment_lines(source);
        out_ += "[spec]\n";
      } else {
        headerless_comment_lines(source);
      }
      table(header, source, *spec, lookup(header, false), false);
    }

    if (layout_ != nullptr && !layout_->closing_comments.empty()) {
      blank_line();
      for (const auto& line : layout_->closing_comments) out_ += line + '\n';
    }
    return std::move(out_);
  }

 private:
  const KeyOrder* lookup(const std::vector<std::string>& header_path, bool array_element) const {
    if (!orders_) return nullptr;
    return orders_(TablePlace{header_path, array_element});
  }

  // One empty line before a header, unless the text is empty or ends in one
  // already. Directly after the comments of a table written without a header
  // the header below stays attached to them, so that those comments are read
  // back as the header's and a second writing gives the same text.
  void blank_line() {
    if (attached_) {
      attached_ = false;
      return;
    }
    if (!out_.empty() && !out_.ends_with("\n\n")) out_ += '\n';
  }

  void comment_lines(const SourcePath& path) {
    if (layout_ == nullptr) return;
    auto found = layout_->comments_before.find(path);
    if (found == layout_->comments_before.end()) return;
    for (const auto& line : found->second) out_ += line + '\n';
  }

  void headerless_comment_lines(const SourcePath& path) {
    if (layout_ == nullptr) return;
    auto found = layout_->comments_before.find(path);
    if (found == layout_->comments_before.end() || found->second.empty()) return;
    blank_line();
    comment_lines(path);
    attached_ = true;
  }

  void key_value_line(const SourcePath& path, const std::string& key, const Json& value) {
    comment_lines(path);
    out_ += toml_key_text(key);
    out_ += " = ";
    out_ += write_toml_value(value);
    if (layout_ != nullptr) {
      auto found = layout_->comment_after.find(path);
      if (found != layout_->comment_after.end()) {
        out_ += "  ";
        out_ += found->second;
      }
    }
    out_ += '\n';
  }

  static std::vector<std::string> ordered_keys(const Json& table, const KeyOrder* order) {
    std::vector<std::string> keys;
    keys.reserve(table.size());
    if (order != nullptr)
      for (const auto& key : *order)
        if (table.contains(key)) keys.push_back(key);
    for (const auto& [key, value] : table.items())
      if (order == nullptr || std::find(order->begin(), order->end(), key) == order->end()) keys.push_back(key);
    return keys;
  }

  // `header` and `source` grow and shrink with the walk instead of being
  // copied per key: header paths may be long.
  void table(std::vector<std::string>& header, SourcePath& source, const Json& table, const KeyOrder* order,
             bool inline_small) {
    std::vector<std::string> deferred;
    for (const auto& key : ordered_keys(table, order)) {
      const Json& value = table.at(key);
      if (is_key_line(key, value, inline_small)) {
        source.push_back(key);
        key_value_line(source, key, value);
        source.pop_back();
      } else {
        deferred.push_back(key);
      }
    }

    for (const auto& key : deferred) {
      const Json& value = table.at(key);
      header.push_back(key);
      source.push_back(key);
      bool sub_small = inline_small || starts_inline_small(key);

      if (value.is_array()) {
        const KeyOrder* element_order = lookup(header, true);
        std::string line = "[[" + header_text(header) + "]]\n";
        for (std::size_t i = 0; i < value.size(); ++i) {
          source.push_back(std::to_string(i));
          blank_line();
          comment_lines(source);
          out_ += line;
          this->table(header, source, value[i], element_order, sub_small);
          source.pop_back();
        }
      } else {
        if (needs_header(value, sub_small)) {
          blank_line();
          comment_lines(source);
          out_ += "[" + header_text(header) + "]\n";
        } else {
          headerless_comment_lines(source);
        }
        this->table(header, source, value, lookup(header, false), sub_small);
      }
      header.pop_back();
      source.pop_back();
    }
  }

  const KeyOrderLookup& orders_;
  const SourceLayout* layout_;
  std::string out_;
  bool attached_ = false;
};

const KeyOrder& spec_body_order(SpecKind kind) {
  static const KeyOrder layer = {"precedence", "agentKind", "agentVersions", "bundles",
                                 "routes",     "selector",  "tags",          "instances"};
  static const KeyOrder bundle = {"agentKind", "instances"};
  static const KeyOrder route = {"agentKind", "usableBy", "output"};
  static const KeyOrder secret = {"minAssurance", "grant", "constraints"};
  static const KeyOrder journey = {"interval", "timeout",  "selector", "browser",
                                   "desktop",  "evidence", "secrets",  "script"};
  static const KeyOrder rollout_policy = {"appliesTo", "stages", "guardrails"};
  static const KeyOrder approval_policy = {"anyHost"};
  static const KeyOrder settings = {"renderLevel",  "watchInterval", "pollTimeout",      "heartbeat",
                                    "status",       "metricLabels",  "failedRunsKept",   "passedRunsKept",
                                    "statusEvents", "agentLogs",     "secretDeliveries", "artifactsUnreferenced",
                                    "defaultModel", "promptAddendum"};
  static const KeyOrder placement = {"among", "count", "spread", "label", "grace"};
  switch (kind) {
    case SpecKind::Layer:
      return layer;
    case SpecKind::Bundle:
      return bundle;
    case SpecKind::Route:
      return route;
    case SpecKind::Secret:
      return secret;
    case SpecKind::Journey:
      return journey;
    case SpecKind::RolloutPolicy:
      return rollout_policy;
    case SpecKind::ApprovalPolicy:
      return approval_policy;
    case SpecKind::Settings:
      return settings;
    case SpecKind::Placement:
      return placement;
  }
  return layer;
}

}  // namespace

bool should_inline_table(const std::string& key, const Json& table, bool inline_small) {
  if (is_inline_table_key(key)) return true;
  if (has_secret_ref(table)) return true;
  if (table.empty()) return true;
  if (!inline_small) return false;
  for (const auto& [entry_key, value] : table.items()) {
    if (is_plain_table(value)) return false;
    if (is_table_array(value)) return false;
  }
  if (table.size() > 4) return false;
  return write_toml_value(table).size() <= 80;
}

KeyOrderLookup spec_key_orders(SpecKind kind) {
  static const KeyOrder metadata = {"name", "owner", "description", "labels"};
  static const KeyOrder stage = {"name", "selector", "bakeTime"};
  const KeyOrder* body = &spec_body_order(kind);
  return [body](const TablePlace& place) -> const KeyOrder* {
    const auto& path = place.header_path;
    if (place.array_element) return !path.empty() && path.back() == "stages" ? &stage : nullptr;
    if (path.size() == 1 && path[0] == "metadata") return &metadata;
    if (path.size() == 1 && path[0] == "spec") return body;
    return nullptr;
  };
}

std::string write_canonical_document(const Json& document, SpecKind kind, const SourceLayout& layout) {
  return write_canonical_document(document, spec_key_orders(kind), layout);
}

std::string write_canonical_document(const Json& document, const KeyOrderLookup& orders, const SourceLayout& layout) {
  if (!document.is_object()) return {};
  std::string plain = CanonicalWriter(orders, nullptr).write(document);
  if (layout.empty()) return plain;
  std::string commented = CanonicalWriter(orders, &layout).write(document);
  // Comments must never change what the text means: a lexer slip could put
  // one where the reader sees a value.
  Result<Json> reread = read_toml(commented, TomlLimits{});
  Result<Json> expected = read_toml(plain, TomlLimits{});
  if (!reread.ok() || !expected.ok() || *reread != *expected) return plain;
  return commented;
}

}  // namespace qm
