// Fuel metering as a rewrite of the module, for engines that offer no
// instruction budget of their own.
//
// The rewritten module keeps a counter in an added i64 global (mutable, not
// exported, placed after every existing global so no global index moves)
// that starts at 0 and is lowered by the cost of each straight-line stretch
// of code as that stretch begins; while a function runs, the counter is in
// an added local of it, written back to the global around calls and exits. When it goes below zero the module calls an
// added import, `kFuelModule`.`kFuelField` (i64 -> i64), with the counter; the host answers with the new counter (the
// run's budget added, the first time) or ends the run: out of fuel.
//
// Counting rule: every instruction costs 1 (a prefixed instruction is one
// instruction; `block`, `loop`, `if`, `else` and `end` count too), and is
// charged when the stretch that holds it begins. A stretch begins at a
// function's entry, right after `loop` (so every iteration pays), after `if`
// and `else`, after every `end` (where a branch lands) and after `br_if`.
// Instructions after `br`, `br_table`, `return`, `unreachable` or `throw`
// up to the next stretch never run and cost nothing. Host functions cost
// nothing beyond their `call`. So a run that executes N instructions needs
// a budget of N, except that a stretch ended by a trap or a process exit
// is charged whole.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "qm-core/result.h"

namespace qm::wasm {

inline constexpr std::string_view kFuelModule = "quillctl";
inline constexpr std::string_view kFuelField = "fuel_exhausted";

// The metered module. Refuses (with the reason) anything it cannot rewrite
// whole: an unknown section or instruction, a malformed section or body.
// The result is still for the engine to validate.
Result<std::vector<uint8_t>> add_fuel_metering(std::span<const uint8_t> bytes);

}  // namespace qm::wasm
