#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// Products of 2 to 32 rows with an affine 4-bit group-64 weight in which a row computed within the
// batch equals the same row computed alone. Gives nothing when the route does not apply; the
// caller then takes the general quantized product.
struct SmallBatchAffineQMV {
    // How many output rows one group of lanes computes in the eight-row variant.
    enum class EightRowGrouping { ungrouped, fourRows, twoRows, oneRow };

    static std::optional<at::Tensor> matmul(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                                            const at::Tensor& biases, std::int64_t groupSize, std::int64_t bits,
                                            QuantizationMode mode,
                                            std::optional<EightRowGrouping> eightRowGrouping = std::nullopt);
};

}  // namespace zandrel
