#include "qm-wasm/local_wasm_error.h"

#include <cstring>

#include <fmt/format.h>

namespace qm::wasm {

std::string key_hex(const ModuleKey& key) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : key) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

Error LocalWasmError::timeout(std::chrono::nanoseconds limit) {
  LocalWasmError e;
  e.kind_ = Kind::timeout;
  e.limit_ = limit;
  return Error::of(std::move(e));
}

Error LocalWasmError::exit(int32_t code, std::string stderr_text) {
  LocalWasmError e;
  e.kind_ = Kind::exit;
  e.code_ = code;
  e.stderr_ = std::move(stderr_text);
  return Error::of(std::move(e));
}

Error LocalWasmError::trap(std::string message, std::string stderr_text) {
  LocalWasmError e;
  e.kind_ = Kind::trap;
  e.text_ = std::move(message);
  e.stderr_ = std::move(stderr_text);
  return Error::of(std::move(e));
}

Error LocalWasmError::cache(const std::filesystem::path& path, int os_error) {
  LocalWasmError e;
  e.kind_ = Kind::cache;
  e.text_ = path.string();
  e.os_error_ = os_error;
  return Error::of(std::move(e));
}

std::string LocalWasmError::message() const {
  switch (kind_) {
    case Kind::compile:
      return "compiling the module: " + text_;
    case Kind::not_loaded:
      return "module " + text_ + " is not loaded";
    case Kind::instantiate:
      return "instantiating the module: " + text_;
    case Kind::timeout:
      return "the module ran longer than " + short_duration(limit_);
    case Kind::out_of_fuel:
      return "the module ran out of fuel";
    case Kind::exit:
      return fmt::format("the module exited with code {}: {}", code_, stderr_);
    case Kind::trap:
      return "the module trapped: " + text_ + "; stderr: " + stderr_;
    case Kind::invalid_request:
      return "invalid request: " + text_;
    case Kind::rejected:
      return text_;
    case Kind::response:
      return "invalid module response: " + text_;
    case Kind::cache:
      return "module cache " + text_ + ": " + os_error_text(os_error_);
  }
  return text_;
}

std::string short_duration(std::chrono::nanoseconds duration) {
  struct Unit {
    int64_t size;
    const char* suffix;
    int digits;  // of the remainder
  };
  static const Unit kUnits[] = {{1'000'000'000, "s", 9}, {1'000'000, "ms", 6}, {1'000, "\xc2\xb5s", 3}, {1, "ns", 0}};
  int64_t ns = duration.count();
  if (ns < 0) ns = 0;
  for (const Unit& unit : kUnits) {
    if (ns < unit.size && unit.size != 1) continue;
    std::string out = std::to_string(ns / unit.size);
    int64_t rest = ns % unit.size;
    if (rest != 0) {
      std::string fraction = fmt::format("{:0{}}", rest, unit.digits);
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      out += "." + fraction;
    }
    return out + unit.suffix;
  }
  return "0ns";
}

}  // namespace qm::wasm
