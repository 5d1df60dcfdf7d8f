// Arguments bound to the fields of a command's options where they are
// declared. One bind function per options struct both defines the arguments
// on the command and reads the matches into the struct, so an argument's id
// is written once:
//
//   void bind_hosts(ArgBinder<HostsArgs>& b) {
//     b.group("HostsArgs");
//     b.option("selector", &HostsArgs::selector).help("Selector in the short form");
//   }
//
// A row takes it as `bound<bind_hosts>`. The field's type decides how its
// value is read: `std::string` and the other plain types are required (or
// defaulted), `std::optional<T>` may be absent, `std::vector<T>` collects
// every value; paths, signed and unsigned integers and enums (declared with
// `value_enum`) are read as such. A path, integer or vector field gives its
// argument that kind and `multiple` before the declaration goes on.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qm-argparse/argparse.h"
#include "qm-commands/command_table.h"
#include "qm-core/result.h"

namespace qm {

namespace arg_binder_detail {

template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using Value = T;
};
template <class T>
struct Vector : std::false_type {};
template <class T>
struct Vector<std::vector<T>> : std::true_type {
  using Value = T;
};

// The value type of a field: `T` of `T`, `std::optional<T>` and
// `std::vector<T>`.
template <class Field>
struct Plain {
  using Value = Field;
};
template <class Field>
using ValueOf =
    typename std::conditional_t<Optional<Field>::value, Optional<Field>,
                                std::conditional_t<Vector<Field>::value, Vector<Field>, Plain<Field>>>::Value;

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// The value kind a field of this value type reads.
template <class T>
void set_kind(Arg& arg) {
  if constexpr (std::is_same_v<T, std::filesystem::path>) {
    arg.path();
  } else if constexpr (Integer<T> && std::is_signed_v<T>) {
    arg.i64();
  } else if constexpr (Integer<T>) {
    arg.u64();
  }
}

// One value of the kind of T, or none.
template <class T>
std::optional<T> get_one(const ArgMatches& m, const std::string& id) {
  if constexpr (std::is_same_v<T, std::string>) {
    return m.get_text(id);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return m.get_path(id);
  } else if constexpr (Integer<T> && std::is_signed_v<T>) {
    auto value = m.get_i64(id);
    return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
  } else if constexpr (Integer<T>) {
    auto value = m.get_u64(id);
    return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
  } else {
    static_assert(std::is_enum_v<T>, "a bound field holds text, a path, an integer or an enum");
    return m.get_enum<T>(id);
  }
}

template <class T>
std::vector<T> get_all(const ArgMatches& m, const std::string& id) {
  if constexpr (std::is_same_v<T, std::string>) {
    return m.get_texts(id);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return m.get_paths(id);
  } else {
    static_assert(std::is_enum_v<T>, "a bound list holds texts, paths or enums");
    return m.get_enums<T>(id);
  }
}

}  // namespace arg_binder_detail

template <class Options>
class ArgBinder {
 public:
  // Defines the bound arguments on `cmd`.
  explicit ArgBinder(Command& cmd) : cmd_(&cmd) {}
  // Reads the bound arguments' matches into `out`.
  ArgBinder(const ArgMatches& matches, Options& out) : matches_(&matches), out_(&out) {}

  // The group that lists the ids this binder binds from here on.
  void group(std::string id) {
    if (cmd_) {
      cmd_->group(id);
      group_ = std::move(id);
    }
  }

  // `--<id in kebab case>` with one value per occurrence.
  template <class Field>
  Arg& option(std::string id, Field Options::*field) {
    return bind(Arg::option(std::move(id)), field);
  }
  // A positional argument; a list takes every remaining value.
  template <class Field>
  Arg& positional(std::string id, Field Options::*field) {
    return bind(Arg::positional(std::move(id)), field);
  }
  // `--<id in kebab case>` without a value.
  Arg& flag(std::string id, bool Options::*field) { return bind(Arg::flag(std::move(id)), field); }

  // The arguments of a part of the options, bound by the part's own function.
  template <class Part>
  void part(Part Options::*field, void (*bind_part)(ArgBinder<Part>&)) {
    if (cmd_) {
      ArgBinder<Part> inner(*cmd_);
      bind_part(inner);
    } else {
      ArgBinder<Part> inner(*matches_, out_->*field);
      bind_part(inner);
      if (status_.ok()) status_ = inner.status();
    }
  }

  // The command being defined, for settings of the command itself; null
  // while reading.
  Command* command() const { return cmd_; }

  // The first failed read (a required value missing).
  const Status& status() const { return status_; }

 private:
  template <class Field>
  Arg& bind(Arg arg, Field Options::*field) {
    using Value = arg_binder_detail::ValueOf<Field>;
    const std::string id = arg.id();
    if (cmd_) {
      Arg& added = cmd_->arg(std::move(arg));
      arg_binder_detail::set_kind<Value>(added);
      if constexpr (arg_binder_detail::Vector<Field>::value) added.multiple();
      if (!group_.empty()) cmd_->add_to_group(group_, id);
      return added;
    }
    read(id, out_->*field);
    // Settings given while reading change nothing.
    scratch_ = std::move(arg);
    return scratch_;
  }

  template <class Field>
  void read(const std::string& id, Field& field) {
    using Value = arg_binder_detail::ValueOf<Field>;
    if constexpr (std::is_same_v<Field, bool>) {
      auto flag = matches_->get_flag(id);
      if (flag.ok()) {
        field = *flag;
      } else if (status_.ok()) {
        status_ = std::move(flag).error();
      }
    } else if constexpr (arg_binder_detail::Vector<Field>::value) {
      field = arg_binder_detail::get_all<Value>(*matches_, id);
    } else if constexpr (arg_binder_detail::Optional<Field>::value) {
      field = arg_binder_detail::get_one<Value>(*matches_, id);
    } else {
      auto value = arg_binder_detail::get_one<Value>(*matches_, id);
      if (value) {
        field = std::move(*value);
      } else if (status_.ok()) {
        status_ = missing_argument_error(id);
      }
    }
  }

  Command* cmd_ = nullptr;
  const ArgMatches* matches_ = nullptr;
  Options* out_ = nullptr;
  std::string group_;
  Arg scratch_ = Arg::flag("");
  Status status_ = ok_status();
};

namespace arg_binder_detail {

template <class F>
struct BindTraits;
template <class Options>
struct BindTraits<void (*)(ArgBinder<Options>&)> {
  using Value = Options;
};

// The options type a field belongs to.
template <class Field>
struct FieldOf;
template <class Options, class T>
struct FieldOf<T Options::*> {
  using Owner = Options;
};

}  // namespace arg_binder_detail

// A group name or argument id as a template argument.
template <size_t N>
struct ArgText {
  char text[N];
  constexpr ArgText(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit on purpose
};

// The bind function of a command whose one argument is a required
// positional: `bound<bind_one_positional<"Delete", "id", &pin_cmd::Delete::id>>`.
template <ArgText Group, ArgText Id, auto Field>
void bind_one_positional(ArgBinder<typename arg_binder_detail::FieldOf<decltype(Field)>::Owner>& b) {
  b.group(Group.text);
  b.positional(Id.text, Field).required();
}

// `bound<bind_hosts>`: the arguments a bind function binds, as a row's
// arguments.
template <auto Bind>
inline constexpr CommandArgs bound = {
    [](Command& cmd) {
      using Options = typename arg_binder_detail::BindTraits<decltype(Bind)>::Value;
      ArgBinder<Options> binder(cmd);
      Bind(binder);
    },
    [](const ArgMatches& matches) -> Result<CommandOptions> {
      using Options = typename arg_binder_detail::BindTraits<decltype(Bind)>::Value;
      Options options{};
      ArgBinder<Options> binder(matches, options);
      Bind(binder);
      if (!binder.status().ok()) return binder.status().error();
      return CommandOptions(std::move(options));
    },
    &typeid(typename arg_binder_detail::BindTraits<decltype(Bind)>::Value),
};

}  // namespace qm
