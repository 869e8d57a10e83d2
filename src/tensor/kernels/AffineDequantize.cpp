#include "tensor/kernels/AffineDequantize.hpp"

#include <ATen/Parallel.h>

namespace zandrel {

void dequantizeAffineRows(const AffinePackedWeight& weight, std::int64_t firstRow, std::int64_t rowCount,
                          float* values) {
    at::parallel_for(0, rowCount, weight.outputGrain(), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            const std::int64_t n = firstRow + r;
            float* row = values + r * weight.inputs;
            decodeAffineCodes(weight.rowWords(n), 0, weight.inputs, weight.bits, row);
            for (std::int64_t g = 0; g < weight.groups(); ++g) {
                const float scale = weight.scale(n, g);
                const float bias = weight.bias(n, g);
                float* group = row + g * weight.groupSize;
                for (std::int64_t k = 0; k < weight.groupSize; ++k) {
                    group[k] = group[k] * scale + bias;
                }
            }
        }
    });
}

}  // namespace zandrel
