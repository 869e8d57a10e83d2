#pragma once

#include <cstdint>

#include "tensor/kernels/AffineQmvProblem.hpp"

namespace zandrel {

// Output rows [firstRow, firstRow + rowCount) of the weight as float32 values scale·code + bias
// (two float32 roundings), written row-major into `values` ([rowCount, inputs]).
void dequantizeAffineRows(const AffinePackedWeight& weight, std::int64_t firstRow, std::int64_t rowCount,
                          float* values);

}  // namespace zandrel
