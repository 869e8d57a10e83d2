#include "tensor/Threefry.hpp"

#include <cstring>

namespace zandrel {

namespace {

constexpr std::uint32_t rotateLeft(std::uint32_t value, unsigned count) noexcept {
    return (value << count) | (value >> (32U - count));
}

}  // namespace

std::array<std::uint32_t, 2> threefry2x32(const RandomKey& key,
                                          const std::array<std::uint32_t, 2>& counter) noexcept {
    constexpr std::array<std::array<unsigned, 4>, 2> rotations{{{13, 15, 26, 6}, {17, 29, 16, 24}}};
    const std::array<std::uint32_t, 3> schedule{key[0], key[1], key[0] ^ key[1] ^ 0x1BD11BDAU};
    std::uint32_t x0 = counter[0] + schedule[0];
    std::uint32_t x1 = counter[1] + schedule[1];
    for (std::uint32_t i = 0; i < 5; ++i) {
        for (const unsigned rotation : rotations[i % 2]) {
            x0 += x1;
            x1 = rotateLeft(x1, rotation);
            x1 ^= x0;
        }
        x0 += schedule[(i + 1) % 3];
        x1 += schedule[(i + 2) % 3] + i + 1;
    }
    return {x0, x1};
}

std::vector<std::uint8_t> threefryBytes(const RandomKey& key, std::size_t byteCount) {
    const std::size_t wordCount = (byteCount + 3) / 4;
    const std::size_t half = wordCount / 2;
    const std::size_t odd = wordCount % 2;
    std::vector<std::uint32_t> words(wordCount);
    for (std::size_t i = 0; i < half; ++i) {
        const auto block =
            threefry2x32(key, {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + half + odd)});
        words[i] = block[0];
        words[i + half + odd] = block[1];
    }
    if (odd != 0) {
        words[half] = threefry2x32(key, {static_cast<std::uint32_t>(half), 0})[0];
    }
    std::vector<std::uint8_t> bytes(byteCount);
    // The framework reads its words as little-endian bytes, which is also this machine's order.
    if (byteCount != 0) {
        std::memcpy(bytes.data(), words.data(), byteCount);
    }
    return bytes;
}

}  // namespace zandrel
