#include "tensor/M5NativeGroupSums.hpp"

#include <stdexcept>

#include "tensor/M5NativeHazards.hpp"

namespace zandrel {

M5NativeGroupSums::M5NativeGroupSums(std::int64_t inputSize)
    : inputSize_(inputSize), function_("pelio_native_group_sums_" + std::to_string(inputSize)) {
    if (inputSize <= 0 || inputSize % 64 != 0) {
        throw std::invalid_argument("group sums need a positive multiple of 64 inputs");
    }
}

void M5NativeGroupSums::encode(M5NativeEncoder& encoder, const M5NativeBuffer& input,
                               const M5NativeBuffer& sums, std::int64_t rows,
                               std::int64_t inputOffset) const {
    if (rows < 1 || rows > 16) {
        throw std::invalid_argument("group sums take 1 to 16 rows");
    }
    M5NativeDispatch dispatch;
    dispatch.function = function_;
    dispatch.buffers = {{0, &input, inputOffset}, {1, &sums, 0}};
    dispatch.values = {nativeRowCount(2, rows)};
    dispatch.unit = M5NativeDispatch::GridUnit::threads;
    dispatch.grid = {inputSize_ / 64 * 16, 1, 1};
    dispatch.threadgroup = {256, 1, 1};
    M5NativeHazards::encode(encoder, nullptr, dispatch, {}, {});
}

}  // namespace zandrel
