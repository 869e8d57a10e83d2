#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zandrel {

// The reflected CRC-32 of ZIP archives (polynomial 0xEDB88320, initial value and final complement
// 0xFFFFFFFF). Empty input gives 0.
std::uint32_t crc32(std::span<const std::byte> bytes) noexcept;

}  // namespace zandrel
