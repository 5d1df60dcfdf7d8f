// The one error value of the program: an innermost error of a concrete kind
// wrapped in a chain of context messages. Commands return it as a value; no
// exception crosses a component boundary.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Base of every concrete error kind. `message` is the kind's own display.
class ErrorKind {
 public:
  virtual ~ErrorKind() = default;
  virtual std::string message() const = 0;
};

// A plain message: the text is the whole error.
class MessageError : public ErrorKind {
 public:
  explicit MessageError(std::string text) : text_(std::move(text)) {}
  std::string message() const override { return text_; }

 private:
  std::string text_;
};

// An error the user fixes by changing the command line (exit code 2).
class UsageError : public ErrorKind {
 public:
  explicit UsageError(std::string text) : text_(std::move(text)) {}
  std::string message() const override { return text_; }

 private:
  std::string text_;
};

// An operating-system I/O failure, displayed as "<OS message> (os error N)".
class IoError : public ErrorKind {
 public:
  explicit IoError(int os_error) : os_error_(os_error) {}
  IoError(int os_error, std::string text) : os_error_(os_error), text_(std::move(text)) {}
  int os_error() const { return os_error_; }
  std::string message() const override;

 private:
  int os_error_;
  std::string text_;  // overrides the OS text when not empty (e.g. "unexpected end of file")
};

class Error {
 public:
  // From a concrete kind.
  template <class Kind>
  static Error of(Kind kind) {
    return Error(std::make_shared<Kind>(std::move(kind)));
  }
  // A plain message error.
  static Error msg(std::string text) { return of(MessageError(std::move(text))); }
  // An I/O error from an errno value.
  static Error io(int os_error) { return of(IoError(os_error)); }

  // Puts a context message in front of the chain. By value, so binding the
  // result of a temporary's context() never dangles.
  Error context(std::string message) && {
    add_context(std::move(message));
    return std::move(*this);
  }
  Error& add_context(std::string message) & {
    contexts_.push_back(std::make_shared<MessageError>(std::move(message)));
    return *this;
  }
  // Puts a context of a concrete kind in front of the chain (e.g. a usage
  // error around the failure that revealed it); find<K>() sees it too.
  template <class Kind>
  Error context_kind(Kind kind) && {
    contexts_.push_back(std::make_shared<Kind>(std::move(kind)));
    return std::move(*this);
  }

  // The outermost message only.
  std::string display() const;
  // Every message of the chain, outermost first, joined by ": ".
  std::string display_alternate() const;

  // The innermost error, or else the innermost context, of kind K; nullptr
  // when the chain holds none.
  template <class Kind>
  const Kind* find() const {
    if (const auto* k = dynamic_cast<const Kind*>(inner_.get())) return k;
    for (const auto& c : contexts_)
      if (const auto* k = dynamic_cast<const Kind*>(c.get())) return k;
    return nullptr;
  }
  template <class Kind>
  bool is() const {
    return find<Kind>() != nullptr;
  }

  const ErrorKind& inner() const { return *inner_; }

  // The same chain with every error of kind K in it replaced by what
  // `rework` makes of it (an answer with members left out, say).
  template <class Kind, class Rework>
  Error rework(Rework rework) && {
    auto replace = [&](std::shared_ptr<const ErrorKind>& slot) {
      if (const auto* k = dynamic_cast<const Kind*>(slot.get())) slot = std::make_shared<Kind>(rework(*k));
    };
    replace(inner_);
    for (auto& c : contexts_) replace(c);
    return std::move(*this);
  }

 private:
  explicit Error(std::shared_ptr<const ErrorKind> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<const ErrorKind> inner_;
  std::vector<std::shared_ptr<const ErrorKind>> contexts_;  // innermost first
};

// The usage-error factories every command uses.
inline Error usage_error(std::string message) { return Error::of(UsageError(std::move(message))); }

// The text of an errno value the way the program shows I/O failures:
// "No such file or directory (os error 2)".
std::string os_error_text(int os_error);

}  // namespace qm
