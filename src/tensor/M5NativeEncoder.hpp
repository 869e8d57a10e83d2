#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensor/M5NativeBuffer.hpp"

namespace zandrel {

// One kernel dispatch as native encode operations describe it: the function, what is bound where, and
// the grid. Values passed by value are 32-bit words (floats by their bits).
struct M5NativeDispatch {
    struct BufferBinding {
        int index = 0;
        const M5NativeBuffer* buffer = nullptr;
        std::int64_t offset = 0;
        bool operator==(const BufferBinding&) const = default;
    };
    struct ValueBinding {
        int index = 0;
        std::vector<std::uint32_t> words;
        bool operator==(const ValueBinding&) const = default;
    };
    enum class GridUnit { threadgroups, threads };

    std::string function;
    std::vector<BufferBinding> buffers;
    std::vector<ValueBinding> values;
    GridUnit unit = GridUnit::threadgroups;
    std::array<std::int64_t, 3> grid{1, 1, 1};
    std::array<std::int64_t, 3> threadgroup{1, 1, 1};

    bool operator==(const M5NativeDispatch&) const = default;
};

// The caller's compute encoder. Native operations only add dispatches and barriers to it; they never
// begin or end it.
class M5NativeEncoder {
public:
    virtual ~M5NativeEncoder() = default;

    virtual void dispatch(const M5NativeDispatch& dispatch) = 0;
    // A barrier that orders only the named buffers.
    virtual void memoryBarrier(const std::vector<const M5NativeBuffer*>& resources) = 0;
    // A barrier over every buffer.
    virtual void memoryBarrierBuffers() = 0;
};

// Native size, range and offset preconditions are programming errors, not reported failures.
inline void requireNative(bool condition, const char* message) {
    if (!condition) {
        throw std::invalid_argument(message);
    }
}

// Row counts reach kernels as 32-bit integers.
inline M5NativeDispatch::ValueBinding nativeRowCount(int index, std::int64_t rows) {
    requireNative(rows >= 1 && rows < (std::int64_t{1} << 31), "a native row count is 1 ..< 2^31");
    return {index, {static_cast<std::uint32_t>(rows)}};
}

// Kernels work in banks of 16 rows.
inline std::int64_t nativeBankRows(std::int64_t rows) noexcept {
    return (rows + 15) / 16 * 16;
}

}  // namespace zandrel
