#include "qm-argparse/arg.h"

#include "qm-argparse/words.h"
#include "qm-core/text.h"

namespace qm {

using namespace argparse_detail;

// Arg

Arg::Arg(std::string id) : id_(std::move(id)), value_name_(ascii_upper(id_)) {}

Arg Arg::option(std::string id) {
  Arg a(std::move(id));
  a.long_ = kebab(a.id_);
  return a;
}

Arg Arg::flag(std::string id) {
  Arg a = option(std::move(id));
  a.action_ = ArgAction::SetTrue;
  a.kind_ = ValueKind::None;
  a.max_values_ = 0;
  return a;
}

Arg Arg::positional(std::string id) { return Arg(std::move(id)); }

Arg& Arg::long_name(std::string name) {
  if (name.empty()) {
    long_.reset();
  } else {
    long_ = std::move(name);
  }
  return *this;
}
Arg& Arg::short_name(char c) {
  short_ = c;
  return *this;
}
Arg& Arg::value_name(std::string name) {
  value_name_ = std::move(name);
  return *this;
}
Arg& Arg::help(std::string text) {
  help_ = std::move(text);
  return *this;
}
Arg& Arg::required(bool yes) {
  required_ = yes;
  return *this;
}
Arg& Arg::text() {
  kind_ = ValueKind::Text;
  return *this;
}
Arg& Arg::path() {
  kind_ = ValueKind::Path;
  return *this;
}
Arg& Arg::i64() {
  kind_ = ValueKind::I64;
  return *this;
}
Arg& Arg::u64() {
  kind_ = ValueKind::U64;
  return *this;
}
Arg& Arg::max_u64(uint64_t max) {
  max_u64_ = max;
  return u64();
}
Arg& Arg::value_enum(const std::vector<std::string>& names) {
  kind_ = ValueKind::Enum;
  possible_ = &names;
  return *this;
}
Arg& Arg::multiple() {
  action_ = ArgAction::Append;
  if (is_positional()) max_values_ = kUnbounded;
  return *this;
}
Arg& Arg::one_or_more_values() {
  action_ = ArgAction::Append;
  max_values_ = kUnbounded;
  return *this;
}
Arg& Arg::value_delimiter(char c) {
  action_ = ArgAction::Append;
  delimiter_ = c;
  return *this;
}
Arg& Arg::allow_hyphen_values(bool yes) {
  allow_hyphen_ = yes;
  return *this;
}
Arg& Arg::default_value(std::string text) {
  defaults_ = {std::move(text)};
  return *this;
}
Arg& Arg::env(std::string variable, bool show_value) {
  env_value_.reset();
  env_name_ = std::move(variable);
  env_show_ = show_value;
  return *this;
}

Arg& Arg::global(bool yes) {
  global_ = yes;
  return *this;
}
Arg& Arg::hidden(bool yes) {
  hidden_ = yes;
  return *this;
}
Arg& Arg::secret_value(bool yes) {
  secret_value_ = yes;
  return *this;
}
Arg& Arg::group(std::string id) {
  groups_.push_back(std::move(id));
  return *this;
}
Arg& Arg::conflicts_with(std::string id) {
  conflicts_.push_back(std::move(id));
  return *this;
}
Arg& Arg::requires_arg(std::string id) {
  requires_.push_back(std::move(id));
  return *this;
}

const std::vector<std::string>& Arg::possible_values() const {
  return (kind_ == ValueKind::Enum && possible_) ? *possible_ : no_values();
}

std::string Arg::display() const {
  std::string value = "<" + value_name_ + ">";
  if (max_values_ > 1) value += "...";
  if (is_positional()) return value;
  std::string out = long_ ? "--" + *long_ : std::string("-") + *short_;
  if (takes_value()) out += " " + value;
  return out;
}

}  // namespace qm
