// The compiled-module cache of a runner: a first-in, first-out map in memory
// and one verified file per module and engine in the compiled directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "qm-core/temp_name.h"
#include "qm-wasm/fuel.h"
#include "qm-wasm/runner.h"
#include "qm-wasm/sha256.h"
#include "qm-wasm/wasi_host.h"

namespace qm::wasm {
namespace {

constexpr char kMagic[4] = {'Q', 'M', 'C', 'W'};
constexpr uint32_t kFormatVersion = 2;
// magic, version, engine hash, key, form, content length, content digest
constexpr size_t kHeaderSize = 4 + 4 + 8 + 32 + 1 + 8 + 32;

void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t get_le(std::string_view in, size_t pos, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(in[pos + i]);
  return value;
}

// Creates or truncates the file and writes all of it; the errno of a failure.
int write_whole_file(const std::filesystem::path& path, std::string_view content) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return error;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return errno;
  return 0;
}

// Whether no one but the current user can have written what `st` describes.
bool written_only_by_us(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The content of a compiled file, when it and its directory can be
// trusted: the engine runs the code it holds as it is, and its digest,
// kept in the same file, proves only that the file is whole. A file or
// directory someone else owns or may write, a link or anything but a
// regular file is not read.
std::optional<std::string> read_trusted_file(const std::filesystem::path& dir, const std::filesystem::path& path) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !written_only_by_us(st)) return std::nullopt;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && written_only_by_us(st)) {
    content.emplace();
    content->reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        content.reset();
        break;
      }
      if (n == 0) break;
      content->append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return content;
}

}  // namespace

std::string encode_compiled_file(uint64_t engine_hash, const ModuleKey& key, CompiledForm form,
                                 std::span<const uint8_t> content) {
  std::string out(kMagic, sizeof kMagic);
  put_le(out, kFormatVersion, 4);
  put_le(out, engine_hash, 8);
  out.append(reinterpret_cast<const char*>(key.data()), key.size());
  out.push_back(static_cast<char>(form));
  put_le(out, content.size(), 8);
  ModuleKey digest = sha256(content);
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  out.append(reinterpret_cast<const char*>(content.data()), content.size());
  return out;
}

std::optional<CompiledFile> decode_compiled_file(std::string_view file, uint64_t engine_hash, const ModuleKey& key) {
  if (file.size() < kHeaderSize || std::memcmp(file.data(), kMagic, 4) != 0) return std::nullopt;
  if (get_le(file, 4, 4) != kFormatVersion || get_le(file, 8, 8) != engine_hash) return std::nullopt;
  if (std::memcmp(file.data() + 16, key.data(), key.size()) != 0) return std::nullopt;
  uint8_t form = static_cast<uint8_t>(file[48]);
  if (form > static_cast<uint8_t>(CompiledForm::engine_code)) return std::nullopt;
  if (get_le(file, 49, 8) != file.size() - kHeaderSize) return std::nullopt;
  std::span<const uint8_t> content(reinterpret_cast<const uint8_t*>(file.data()) + kHeaderSize,
                                   file.size() - kHeaderSize);
  ModuleKey digest = sha256(content);
  if (std::memcmp(file.data() + 57, digest.data(), digest.size()) != 0) return std::nullopt;
  // The bytes of a module are the module of the key.
  if (form == static_cast<uint8_t>(CompiledForm::module_bytes) && digest != key) return std::nullopt;
  return CompiledFile{static_cast<CompiledForm>(form), content};
}

Result<std::shared_ptr<const PrelinkedModule>> WasmRunner::get_or_compile(const ModuleSource& source) {
  ModuleKey key;
  if (const auto* bytes = std::get_if<std::span<const uint8_t>>(&source)) {
    QM_TRY_ASSIGN(key, compile(*bytes));
  } else {
    key = std::get<ModuleKey>(source);
  }
  std::shared_lock lock(cache_mutex_);
  auto it = modules_.find(key);
  if (it == modules_.end()) return LocalWasmError::not_loaded(key);
  return it->second;
}

bool WasmRunner::lookup(const ModuleKey& key) const {
  std::shared_lock lock(cache_mutex_);
  return modules_.count(key) != 0;
}

Result<ModuleKey> WasmRunner::compile(std::span<const uint8_t> bytes) {
  ModuleKey key = sha256(bytes);
  if (lookup(key)) return key;
  std::lock_guard compile_lock(compile_mutex_);
  if (lookup(key)) return key;  // compiled by another thread meanwhile
  QM_TRY_ASSIGN(std::shared_ptr<const js::CompiledModule> compiled, obtain_compiled(key, bytes));
  QM_TRY_ASSIGN(std::shared_ptr<const PrelinkedModule> module, prelink(key, std::move(compiled), bytes));
  insert(key, std::move(module));
  return key;
}

Result<std::shared_ptr<const js::CompiledModule>> WasmRunner::compile_bytes(std::span<const uint8_t> bytes,
                                                                            std::vector<uint8_t>* code) {
  // A budget is kept by the module itself: it is compiled metered, and a
  // module that cannot be metered is not run at all.
  std::vector<uint8_t> metered;
  if (settings_.fuel) {
    auto rewritten = add_fuel_metering(bytes);
    if (!rewritten.ok())
      return LocalWasmError::compile("cannot meter the module's fuel: " + rewritten.error().display());
    metered = std::move(*rewritten);
    bytes = metered;
  }
  // The engine has no memory limiter: a module's memory cannot grow past
  // the limit because its declared maximum says so.
  auto capped = cap_memory_maximum(bytes, memory_pages());
  std::span<const uint8_t> source = capped.ok() ? std::span<const uint8_t>(*capped) : bytes;
  js::CompileResult result = code ? engine_->compile_wasm_serialized(source, *code) : engine_->compile_wasm(source);
  if (auto* failure = std::get_if<js::CompileFailure>(&result)) return LocalWasmError::compile(failure->message);
  return std::get<std::shared_ptr<const js::CompiledModule>>(std::move(result));
}

Result<std::shared_ptr<const js::CompiledModule>> WasmRunner::obtain_compiled(const ModuleKey& key,
                                                                              std::span<const uint8_t> bytes) {
  if (!settings_.compiled_dir) {
    ++compilations_;
    return compile_bytes(bytes);
  }
  std::filesystem::path final_path = *settings_.compiled_dir / compiled_file_name(key);
  // Anything wrong with the file (damaged, truncated, of another module or
  // engine, not to be trusted) only means compiling again and replacing it.
  if (auto file = read_trusted_file(*settings_.compiled_dir, final_path)) {
    if (auto found = decode_compiled_file(*file, engine_hash_, key)) {
      auto compiled = load_compiled(*found);
      if (compiled.ok()) {
        ++disk_loads_;
        return compiled;
      }
    }
  }
  ++compilations_;
  std::vector<uint8_t> code;
  QM_TRY_ASSIGN(std::shared_ptr<const js::CompiledModule> compiled, compile_bytes(bytes, &code));
  std::string content = code.empty() ? encode_compiled_file(engine_hash_, key, CompiledForm::module_bytes, bytes)
                                     : encode_compiled_file(engine_hash_, key, CompiledForm::engine_code, code);
  const std::filesystem::path temporary = final_path.parent_path() / temporary_file_name();
  if (int error = write_whole_file(temporary, content)) return LocalWasmError::cache(temporary, error);
  if (::rename(temporary.c_str(), final_path.c_str()) != 0) return LocalWasmError::cache(final_path, errno);
  return compiled;
}

// A verified file: its code loaded as it is, or its module compiled.
Result<std::shared_ptr<const js::CompiledModule>> WasmRunner::load_compiled(const CompiledFile& file) {
  if (file.form == CompiledForm::module_bytes) return compile_bytes(file.content);
  js::CompileResult result = engine_->load_wasm(file.content);
  if (auto* failure = std::get_if<js::CompileFailure>(&result)) return LocalWasmError::compile(failure->message);
  return std::get<std::shared_ptr<const js::CompiledModule>>(std::move(result));
}

Result<std::shared_ptr<const PrelinkedModule>> WasmRunner::prelink(const ModuleKey& key,
                                                                   std::shared_ptr<const js::CompiledModule> compiled,
                                                                   std::span<const uint8_t> bytes) {
  auto layout = read_module_layout(bytes);
  if (!layout.ok()) return LocalWasmError::instantiate(layout.error().display());
  auto module = std::make_shared<PrelinkedModule>();
  module->key = key;
  module->compiled = std::move(compiled);
  for (const ModuleImport& import : layout->imports) {
    std::string shown = import.module_name + "::" + import.field_name;
    std::optional<uint32_t> id;
    if (import.module_name == kWasiModule && import.kind == ImportKind::function)
      id = find_wasi_function(import.field_name);
    if (!id) return LocalWasmError::instantiate("unknown import: `" + shown + "` has not been defined");
    const WasiFunction& function = wasi_functions()[*id];
    FunctionType expected{function.params, {}};
    if (function.result) expected.results.push_back(*function.result);
    if (import.type != expected) return LocalWasmError::instantiate("incompatible import type for `" + shown + "`");
    module->imports.push_back({import.module_name, import.field_name, function.params, function.result});
    module->wasi_ids.push_back(*id);
  }
  if (settings_.fuel) {
    module->imports.push_back(
        {std::string(kFuelModule), std::string(kFuelField), {js::WasmType::i64}, js::WasmType::i64});
    module->wasi_ids.push_back(kFuelImportId);
  }
  module->layout = std::move(*layout);
  return std::shared_ptr<const PrelinkedModule>(std::move(module));
}

void WasmRunner::insert(const ModuleKey& key, std::shared_ptr<const PrelinkedModule> module) {
  std::unique_lock lock(cache_mutex_);
  auto [it, inserted] = modules_.insert_or_assign(key, std::move(module));
  if (!inserted) return;  // replaced in place; its position in the order stays
  order_.push_back(key);
  while (order_.size() > std::max<size_t>(settings_.cache_capacity, 1)) {
    modules_.erase(order_.front());
    order_.pop_front();
  }
}

}  // namespace qm::wasm
