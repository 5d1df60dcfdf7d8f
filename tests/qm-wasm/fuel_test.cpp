#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm-wasm/fuel.h"
#include "qm-wasm/sha256.h"
#include "wasm_test_support.h"

namespace qm::wasm {
namespace {

using namespace testing;

RunnerSettings with_fuel(uint64_t fuel) {
  RunnerSettings settings;
  settings.fuel = fuel;
  settings.time_limit = std::chrono::seconds(20);  // never what ends these runs
  return settings;
}

LocalWasmError::Kind kind_of(const Result<std::string>& result) {
  const LocalWasmError* error = wasm_error(result);
  EXPECT_NE(error, nullptr) << error_text(result);
  return error ? error->kind() : LocalWasmError::Kind::compile;
}

TEST(Fuel, WorkWithoutEndRunsOutOfFuel) {
  struct Case {
    std::string module;
    std::string request;
    LocalWasmError::Kind unmetered;  // how the same run ends without fuel
  };
  const std::vector<Case> cases = {
      {"fuel_endless", "", LocalWasmError::Kind::timeout},
      {"tool", "loop", LocalWasmError::Kind::timeout},
      {"fuel_recurse", "", LocalWasmError::Kind::trap},  // the engine's stack limit
      {"tool", "recurse", LocalWasmError::Kind::trap},
  };
  auto metered = make_runner(with_fuel(10000));
  RunnerSettings short_limit;
  short_limit.time_limit = std::chrono::milliseconds(50);
  auto timed = make_runner(short_limit);  // for the endless loops
  RunnerSettings long_limit;
  long_limit.time_limit = std::chrono::seconds(20);
  auto patient = make_runner(long_limit);  // for the deep recursions, which end in the engine's stack limit
  for (const auto& c : cases) {
    auto module = test_module(c.module);
    auto out = run_module(*metered, module, c.request);
    EXPECT_EQ(error_text(out), "the module ran out of fuel") << c.module << " " << c.request;
    EXPECT_EQ(kind_of(out), LocalWasmError::Kind::out_of_fuel) << c.module;
    WasmRunner& unmetered = c.unmetered == LocalWasmError::Kind::timeout ? *timed : *patient;
    EXPECT_EQ(kind_of(run_module(unmetered, module, c.request)), c.unmetered) << c.module << " " << c.request;
  }
}

TEST(Fuel, TheBudgetIsTheCountOfInstructions) {
  auto module = test_module("fuel_count");
  for (size_t n : {1u, 7u, 300u}) {
    std::string request(n, 'x');
    uint64_t needed = 54 + 30 * n;
    auto enough = make_runner(with_fuel(needed));
    auto out = run_module(*enough, module, request);
    EXPECT_EQ(error_text(out), "(succeeded: done\n)") << n;
    auto spare = make_runner(with_fuel(needed + 1000));
    EXPECT_EQ(error_text(run_module(*spare, module, request)), "(succeeded: done\n)") << n;
    auto short_by_one = make_runner(with_fuel(needed - 1));
    EXPECT_EQ(kind_of(run_module(*short_by_one, module, request)), LocalWasmError::Kind::out_of_fuel) << n;
  }
  // Each run has the whole budget: a second run on the same runner too.
  auto runner = make_runner(with_fuel(54 + 30 * 7));
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(error_text(run_module(*runner, module, std::string(7, 'x'))), "(succeeded: done\n)") << run;
}

TEST(Fuel, MeteredRunsGiveTheUnmeteredOutput) {
  struct Case {
    std::string module;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"tool", "echo a request\nof two lines"},    {"tool", "sandbox"},
      {"tool", "count " + std::string(5000, 'c')}, {"tool", "grow-to 3"},
      {"fuel_count", std::string(40, 'x')},        {"hello", ""},
  };
  auto metered = make_runner(with_fuel(UINT64_MAX));
  auto unmetered = make_runner();
  for (const auto& c : cases) {
    auto module = test_module(c.module);
    auto expected = run_module(*unmetered, module, c.request);
    ASSERT_TRUE(expected.ok()) << error_text(expected);
    EXPECT_EQ(error_text(run_module(*metered, module, c.request)), error_text(expected))
        << c.module << " " << c.request;
  }
  // Other ends keep their meaning under a budget.
  EXPECT_EQ(kind_of(run_module(*metered, test_module("tool"), "exit 3 boom")), LocalWasmError::Kind::exit);
  EXPECT_EQ(error_text(run_module(*metered, test_module("unreachable"), "")),
            "the module trapped: RuntimeError: unreachable executed; stderr: ");
}

TEST(Fuel, MeteredModulesHaveTheirOwnCompiledFiles) {
  auto dir = scratch_dir("fuel-files");
  auto endless = test_module("fuel_endless");
  ModuleKey key = sha256(std::span<const uint8_t>(endless));
  RunnerSettings plain;
  plain.compiled_dir = dir;
  plain.time_limit = std::chrono::milliseconds(50);
  RunnerSettings metered = with_fuel(10000);
  metered.compiled_dir = dir;

  auto unmetered_runner = make_runner(plain);
  auto metered_runner = make_runner(metered);
  EXPECT_NE(unmetered_runner->engine_hash(), metered_runner->engine_hash());
  EXPECT_EQ(kind_of(run_module(*metered_runner, endless, "")), LocalWasmError::Kind::out_of_fuel);
  EXPECT_EQ(kind_of(run_module(*unmetered_runner, endless, "")), LocalWasmError::Kind::timeout);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / metered_runner->compiled_file_name(key)));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / unmetered_runner->compiled_file_name(key)));

  // A later metered runner takes its own file and still meters.
  auto later = make_runner(metered);
  EXPECT_EQ(kind_of(run_module(*later, endless, "")), LocalWasmError::Kind::out_of_fuel);
  EXPECT_EQ(later->disk_loads(), 1u);
  EXPECT_EQ(later->compilations(), 0u);
}

// A module of one function of type [] -> [] with the given body (locals
// included), `extra` sections appended and `before_code` sections between
// its exports and its code.
std::vector<uint8_t> module_with_body(std::vector<uint8_t> body, std::vector<uint8_t> extra = {},
                                      std::vector<uint8_t> before_code = {}) {
  std::vector<uint8_t> m = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // header
                            0x01, 0x04, 0x01, 0x60, 0x00, 0x00,              // type () -> ()
                            0x03, 0x02, 0x01, 0x00,                          // function 0: type 0
                            0x07, 0x0a, 0x01, 0x06, '_',  's',  't',  'a',  'r', 't', 0x00, 0x00};
  m.insert(m.end(), before_code.begin(), before_code.end());
  m.push_back(0x0a);  // code
  m.push_back(static_cast<uint8_t>(body.size() + 2));
  m.push_back(0x01);
  m.push_back(static_cast<uint8_t>(body.size()));
  m.insert(m.end(), body.begin(), body.end());
  m.insert(m.end(), extra.begin(), extra.end());
  return m;
}

// A module of one global (an i32) that exports `_start` and global
// `exported`, its function of the given body.
std::vector<uint8_t> global_module(uint8_t exported, std::vector<uint8_t> body) {
  std::vector<uint8_t> m = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // header
                            0x01, 0x04, 0x01, 0x60, 0x00, 0x00,              // type () -> ()
                            0x03, 0x02, 0x01, 0x00,                          // function 0: type 0
                            0x06, 0x06, 0x01, 0x7f, 0x00, 0x41, 0x00, 0x0b,  // global 0 = 0
                            0x07, 0x0e, 0x02, 0x06, '_',  's',  't',  'a',
                            'r',  't',  0x00, 0x00, 0x01, 'g',  0x03, exported};
  m.push_back(0x0a);  // code
  m.push_back(static_cast<uint8_t>(body.size() + 2));
  m.push_back(0x01);
  m.push_back(static_cast<uint8_t>(body.size()));
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

TEST(Fuel, WhatCannotBeMeteredIsNotRun) {
  struct Case {
    std::string name;
    std::vector<uint8_t> module;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"try", module_with_body({0x00, 0x06, 0x40, 0x0b, 0x0b}), "unknown instruction 0x06 in function 0"},
      {"atomics", module_with_body({0x00, 0xfe, 0x03, 0x00, 0x0b}), "unknown instruction 0xfe in function 0"},
      {"unknown misc", module_with_body({0x00, 0xfc, 0x20, 0x0b}), "unknown instruction 0xfc in function 0"},
      {"tail call", module_with_body({0x00, 0x12, 0x00, 0x0b}), "unknown instruction 0x12 in function 0"},
      {"no last end", module_with_body({0x00, 0x02, 0x40, 0x0b}), "function 0 ends before its last `end`"},
      {"code after the end", module_with_body({0x00, 0x0b, 0x01}), "function 0 goes on after its last `end`"},
      {"unknown section", module_with_body({0x00, 0x0b}, {0x0e, 0x01, 0x00}), "unknown section 14"},
      {"out of order", module_with_body({0x00, 0x0b}, {0x01, 0x01, 0x00}), "section 1 out of order"},
      {"truncated", module_with_body({0x00, 0x0b}, {0x0b, 0x05, 0x00}), "truncated section"},
      // Indices the added counter local and fuel global would answer to.
      {"a local past none", module_with_body({0x00, 0x20, 0x00, 0x1a, 0x0b}),
       "function 0 names local 0, past the function's 0 parameters and locals"},
      {"a local past declared ones", module_with_body({0x01, 0x02, 0x7f, 0x20, 0x02, 0x1a, 0x0b}),
       "function 0 names local 2, past the function's 2 parameters and locals"},
      {"local.tee", module_with_body({0x00, 0x42, 0x00, 0x22, 0x00, 0x1a, 0x0b}),
       "function 0 names local 0, past the function's 0 parameters and locals"},
      {"a global past none", module_with_body({0x00, 0x23, 0x00, 0x1a, 0x0b}),
       "function 0 names global 0, past the module's 0 globals"},
      {"a data offset", module_with_body({0x00, 0x0b}, {0x0b, 0x06, 0x01, 0x00, 0x23, 0x00, 0x0b, 0x00}),
       "a constant expression names global 0, past the module's 0 globals"},
      {"an element offset", module_with_body({0x00, 0x0b}, {}, {0x09, 0x06, 0x01, 0x00, 0x23, 0x00, 0x0b, 0x00}),
       "a constant expression names global 0, past the module's 0 globals"},
      {"an exported global", global_module(1, {0x00, 0x0b}), "an export names global 1, past the module's 1 globals"},
  };
  auto runner = make_runner(with_fuel(1000));
  auto unmetered = make_runner();
  for (const auto& c : cases) {
    auto out = run_module(*runner, c.module, "");
    EXPECT_EQ(error_text(out), "compiling the module: cannot meter the module's fuel: " + c.reason) << c.name;
    EXPECT_EQ(kind_of(out), LocalWasmError::Kind::compile) << c.name;
    EXPECT_FALSE(runner->lookup(sha256(std::span<const uint8_t>(c.module)))) << c.name;
  }
  // The well-formed bodies the cases start from run, metered or not: the
  // last local and global a module has are still its own.
  const std::vector<std::vector<uint8_t>> plain = {
      module_with_body({0x00, 0x0b}),
      module_with_body({0x01, 0x02, 0x7f, 0x20, 0x01, 0x1a, 0x0b}),
      global_module(0, {0x00, 0x23, 0x00, 0x1a, 0x0b}),
  };
  for (const auto& module : plain) {
    EXPECT_TRUE(run_module(*runner, module, "").ok()) << error_text(run_module(*runner, module, ""));
    EXPECT_TRUE(run_module(*unmetered, module, "").ok());
  }
}

TEST(Fuel, AModuleCannotRefillItsOwnBudget) {
  // Both name an index the module lacks, which metered is the counter or
  // the fuel global; the engine refuses them unmetered.
  struct Case {
    std::string module;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"fuel_refill_local", "function 0 names local 0, past the function's 0 parameters and locals"},
      {"fuel_refill_global", "function 1 names global 1, past the module's 1 globals"},
  };
  auto metered = make_runner(with_fuel(10000));
  auto unmetered = make_runner();
  for (const auto& c : cases) {
    auto module = test_module(c.module);
    auto out = run_module(*metered, module, "");
    EXPECT_EQ(error_text(out), "compiling the module: cannot meter the module's fuel: " + c.reason) << c.module;
    EXPECT_EQ(kind_of(out), LocalWasmError::Kind::compile) << c.module;
    EXPECT_EQ(kind_of(run_module(*unmetered, module, "")), LocalWasmError::Kind::compile) << c.module;
  }
}

TEST(Fuel, FunctionIndicesMoveWithTheAddedImport) {
  // fuel_count's calls, table, start function and exports all name
  // functions after its two imports; its "done" says they still reach the
  // right ones.
  auto module = test_module("fuel_count");
  auto metered = add_fuel_metering(module);
  ASSERT_TRUE(metered.ok()) << metered.error().display();
  auto layout = read_module_layout(*metered);
  ASSERT_TRUE(layout.ok());
  ASSERT_EQ(layout->imports.size(), 3u);
  EXPECT_EQ(layout->imports[2].module_name, kFuelModule);
  EXPECT_EQ(layout->imports[2].field_name, kFuelField);
  EXPECT_TRUE(layout->has_start_export);
  EXPECT_EQ(layout->start_export_type, FunctionType{});  // still `_start`, not the function before it

  // fuel_refs reaches its functions through references in an element
  // segment of expressions, a global's initial value and ref.func.
  auto runner = make_runner(with_fuel(100000));
  EXPECT_EQ(error_text(run_module(*runner, test_module("fuel_refs"), "")), "(succeeded: abc\n)");
}

}  // namespace
}  // namespace qm::wasm
