// The one error of a local module run, with the messages the user sees.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "qm-core/error.h"

namespace qm::wasm {

// The SHA-256 digest of a module's bytes: its identity in every cache.
using ModuleKey = std::array<uint8_t, 32>;

// 64 lowercase hexadecimal digits.
std::string key_hex(const ModuleKey& key);

class LocalWasmError : public ErrorKind {
 public:
  enum class Kind {
    compile,
    not_loaded,
    instantiate,
    timeout,
    out_of_fuel,
    exit,
    trap,
    invalid_request,
    rejected,
    response,
    cache
  };

  static Error compile(std::string text) { return make(Kind::compile, std::move(text)); }
  static Error not_loaded(const ModuleKey& key) { return make(Kind::not_loaded, key_hex(key)); }
  static Error instantiate(std::string text) { return make(Kind::instantiate, std::move(text)); }
  static Error timeout(std::chrono::nanoseconds limit);
  static Error out_of_fuel() { return make(Kind::out_of_fuel, {}); }
  static Error exit(int32_t code, std::string stderr_text);
  static Error trap(std::string message, std::string stderr_text);
  static Error invalid_request(std::string text) { return make(Kind::invalid_request, std::move(text)); }
  static Error rejected(std::string text) { return make(Kind::rejected, std::move(text)); }
  static Error response(std::string text) { return make(Kind::response, std::move(text)); }
  static Error cache(const std::filesystem::path& path, int os_error);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }  // the carried text (key, message, path)
  int32_t code() const { return code_; }
  const std::string& stderr_text() const { return stderr_; }
  std::chrono::nanoseconds limit() const { return limit_; }
  int os_error() const { return os_error_; }

  std::string message() const override;

 private:
  static Error make(Kind kind, std::string text) {
    LocalWasmError e;
    e.kind_ = kind;
    e.text_ = std::move(text);
    return Error::of(std::move(e));
  }

  Kind kind_ = Kind::compile;
  std::string text_;
  int32_t code_ = 0;
  std::string stderr_;
  std::chrono::nanoseconds limit_{0};
  int os_error_ = 0;
};

// The short notation of a duration: 5s, 1.5s, 250ms, 20µs, 7ns.
std::string short_duration(std::chrono::nanoseconds duration);

}  // namespace qm::wasm
