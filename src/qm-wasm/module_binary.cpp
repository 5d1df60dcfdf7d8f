#include "qm-wasm/module_binary.h"

#include <algorithm>
#include <cstring>

#include "qm-wasm/binary_reader.h"

namespace qm::wasm {
namespace {

constexpr uint8_t kTypeSection = 1;
constexpr uint8_t kImportSection = 2;
constexpr uint8_t kFunctionSection = 3;
constexpr uint8_t kTableSection = 4;
constexpr uint8_t kMemorySection = 5;
constexpr uint8_t kExportSection = 7;

std::optional<js::WasmType> value_type(uint8_t code) {
  switch (code) {
    case 0x7f:
      return js::WasmType::i32;
    case 0x7e:
      return js::WasmType::i64;
    case 0x7d:
      return js::WasmType::f32;
    case 0x7c:
      return js::WasmType::f64;
    default:
      return std::nullopt;  // vectors and references: no host function of ours takes them
  }
}

MemoryLimits read_limits(Reader& r) {
  MemoryLimits limits;
  uint8_t flags = r.byte();
  unsigned bits = (flags & 0x04) ? 64 : 32;
  limits.initial_pages = r.leb(bits);
  if (flags & 0x01) limits.maximum_pages = r.leb(bits);
  return limits;
}

void skip_table_type(Reader& r) {
  r.byte();  // element type
  read_limits(r);
}

std::vector<std::optional<FunctionType>> read_types(Reader& r) {
  std::vector<std::optional<FunctionType>> types;
  uint64_t count = r.leb();
  for (uint64_t i = 0; i < count && !r.failed(); ++i) {
    if (r.byte() != 0x60) {
      types.emplace_back();  // not a function type we need; the engine judges it
      return types;
    }
    FunctionType type;
    bool known = true;
    for (auto* list : {&type.params, &type.results}) {
      uint64_t n = r.leb();
      for (uint64_t k = 0; k < n && !r.failed(); ++k) {
        auto t = value_type(r.byte());
        if (t)
          list->push_back(*t);
        else
          known = false;
      }
    }
    types.push_back(known ? std::optional<FunctionType>(type) : std::nullopt);
  }
  return types;
}

struct Sections {
  std::vector<std::optional<FunctionType>> types;
  std::vector<uint32_t> import_function_types;  // type index per imported function
  std::vector<uint32_t> function_types;         // type index per defined function
};

std::optional<FunctionType> type_at(const Sections& s, uint64_t index) {
  if (index >= s.types.size()) return std::nullopt;
  return s.types[index];
}

}  // namespace

Result<ModuleLayout> read_module_layout(std::span<const uint8_t> bytes) {
  static const uint8_t kHeader[8] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kHeader, 8) != 0)
    return Error::msg("not a WebAssembly module (bad header)");
  ModuleLayout layout;
  Sections sections;
  std::optional<uint64_t> start_index;
  Reader r(bytes.subspan(8));
  while (!r.done()) {
    uint8_t id = 0;
    std::span<const uint8_t> payload;
    if (!read_section(r, id, payload)) return Error::msg("truncated section");
    Reader s(payload);
    switch (id) {
      case kTypeSection:
        sections.types = read_types(s);
        break;
      case kImportSection: {
        uint64_t count = s.leb();
        for (uint64_t i = 0; i < count && !s.failed(); ++i) {
          ModuleImport import;
          import.module_name = s.name();
          import.field_name = s.name();
          uint8_t kind = s.byte();
          import.kind = static_cast<ImportKind>(kind);
          switch (kind) {
            case 0: {
              uint64_t type_index = s.leb();
              sections.import_function_types.push_back(static_cast<uint32_t>(type_index));
              import.type = type_at(sections, type_index);
              break;
            }
            case 1:
              skip_table_type(s);
              ++layout.table_count;
              break;
            case 2:
              layout.memories.push_back(read_limits(s));
              break;
            case 3:
              s.byte();  // value type
              s.byte();  // mutability
              break;
            case 4:
              s.byte();  // attribute
              s.leb();   // type index
              break;
            default:
              return Error::msg("unknown import kind");
          }
          layout.imports.push_back(std::move(import));
        }
        break;
      }
      case kFunctionSection: {
        uint64_t count = s.leb();
        for (uint64_t i = 0; i < count && !s.failed(); ++i)
          sections.function_types.push_back(static_cast<uint32_t>(s.leb()));
        break;
      }
      case kTableSection: {
        uint64_t count = s.leb();
        layout.table_count += static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
        break;
      }
      case kMemorySection: {
        uint64_t count = s.leb();
        for (uint64_t i = 0; i < count && !s.failed(); ++i) layout.memories.push_back(read_limits(s));
        break;
      }
      case kExportSection: {
        uint64_t count = s.leb();
        for (uint64_t i = 0; i < count && !s.failed(); ++i) {
          std::string name = s.name();
          uint8_t kind = s.byte();
          uint64_t index = s.leb();
          if (name == "_start") {
            layout.has_start_export = true;
            layout.start_export_is_function = kind == 0;
            if (kind == 0) start_index = index;
          }
        }
        break;
      }
      default:
        break;
    }
    if (s.failed()) return Error::msg("malformed section " + std::to_string(id));
  }
  if (start_index) {
    uint64_t imported = sections.import_function_types.size();
    if (*start_index < imported)
      layout.start_export_type = type_at(sections, sections.import_function_types[*start_index]);
    else if (*start_index - imported < sections.function_types.size())
      layout.start_export_type = type_at(sections, sections.function_types[*start_index - imported]);
  }
  return layout;
}

Result<std::vector<uint8_t>> cap_memory_maximum(std::span<const uint8_t> bytes, uint64_t max_pages) {
  if (bytes.size() < 8) return Error::msg("not a WebAssembly module (bad header)");
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 8);
  out.reserve(bytes.size() + 16);
  Reader r(bytes.subspan(8));
  while (!r.done()) {
    size_t section_start = 8 + r.pos();
    uint8_t id = r.byte();
    uint64_t size = r.leb();
    std::span<const uint8_t> payload = r.take(size);
    if (r.failed()) return Error::msg("truncated section");
    if (id != kMemorySection) {
      out.insert(out.end(), bytes.begin() + section_start, bytes.begin() + 8 + r.pos());
      continue;
    }
    Reader s(payload);
    std::vector<uint8_t> body;
    uint64_t count = s.leb();
    put_leb(body, count);
    for (uint64_t i = 0; i < count && !s.failed(); ++i) {
      uint8_t flags = s.byte();
      unsigned bits = (flags & 0x04) ? 64 : 32;
      uint64_t initial = s.leb(bits);
      std::optional<uint64_t> maximum;
      if (flags & 0x01) maximum = s.leb(bits);
      if (initial <= max_pages && (!maximum || *maximum > max_pages)) maximum = max_pages;
      body.push_back(static_cast<uint8_t>(maximum ? (flags | 0x01) : flags));
      put_leb(body, initial);
      if (maximum) put_leb(body, *maximum);
    }
    if (s.failed() || !s.done()) return Error::msg("malformed memory section");
    out.push_back(id);
    put_leb(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace qm::wasm
