#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zandrel {

// A key of the counter-based generator: two 32-bit words, as the array framework keeps it.
using RandomKey = std::array<std::uint32_t, 2>;

// The Threefry-2x32 block function with 20 rounds: one key and one counter give two words.
std::array<std::uint32_t, 2> threefry2x32(const RandomKey& key,
                                          const std::array<std::uint32_t, 2>& counter) noexcept;

// `byteCount` random bytes of one key. Words are filled in the framework's counter layout (the two
// halves of each block land half the output apart) and laid out little-endian, so that any width
// read from these bytes reproduces the framework's values.
std::vector<std::uint8_t> threefryBytes(const RandomKey& key, std::size_t byteCount);

}  // namespace zandrel
