// What the runner needs to know of a WebAssembly binary before the engine
// sees it: the imports with their exact signatures (the engine accepts any
// host function for any import), the memories, tables and the `_start`
// export, and the module rewritten so that its memory cannot outgrow the
// limit. Only the sections that carry these are decoded; the engine
// validates everything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qm-core/result.h"
#include "qm-js/engine.h"

namespace qm::wasm {

struct FunctionType {
  std::vector<js::WasmType> params;
  std::vector<js::WasmType> results;
  bool operator==(const FunctionType&) const = default;
};

enum class ImportKind : uint8_t { function = 0, table = 1, memory = 2, global = 3, tag = 4 };

struct ModuleImport {
  std::string module_name;
  std::string field_name;
  ImportKind kind = ImportKind::function;
  std::optional<FunctionType> type;  // for functions whose type is one we read
};

struct MemoryLimits {
  uint64_t initial_pages = 0;
  std::optional<uint64_t> maximum_pages;
};

struct ModuleLayout {
  std::vector<ModuleImport> imports;
  std::vector<MemoryLimits> memories;  // imported first, then defined
  uint32_t table_count = 0;            // imported and defined
  bool has_start_export = false;
  bool start_export_is_function = false;
  std::optional<FunctionType> start_export_type;
};

// Reads the layout. Fails (with a short reason) only on a binary too damaged
// to find its sections; anything else is left for the engine to judge.
Result<ModuleLayout> read_module_layout(std::span<const uint8_t> bytes);

// The module with the maximum of every memory it defines lowered to
// `max_pages` (or set, when it had none). A memory whose initial size is
// above `max_pages` keeps its limits: such a module fails when instantiated.
Result<std::vector<uint8_t>> cap_memory_maximum(std::span<const uint8_t> bytes, uint64_t max_pages);

}  // namespace qm::wasm
