// SHA-256 of a byte sequence: the identity of a module.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qm::wasm {

std::array<uint8_t, 32> sha256(std::span<const uint8_t> bytes);
std::array<uint8_t, 32> sha256(std::string_view bytes);

}  // namespace qm::wasm
