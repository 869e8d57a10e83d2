#pragma once

#include <cstdint>
#include <string>

#include "tensor/M5NativeEncoder.hpp"

namespace zandrel {

// The per-group input sums, float32 [inputSize/64, 16], that the native group-affine projections take,
// for 1 to 16 rows; rows beyond the input get zero sums.
class M5NativeGroupSums {
public:
    // inputSize is a positive multiple of 64 (std::invalid_argument otherwise).
    explicit M5NativeGroupSums(std::int64_t inputSize);

    std::int64_t inputSize() const noexcept { return inputSize_; }
    const std::string& function() const noexcept { return function_; }

    // Takes no tracker: always followed by a buffer-scope barrier.
    void encode(M5NativeEncoder& encoder, const M5NativeBuffer& input, const M5NativeBuffer& sums,
                std::int64_t rows, std::int64_t inputOffset = 0) const;

private:
    std::int64_t inputSize_;
    std::string function_;
};

}  // namespace zandrel
