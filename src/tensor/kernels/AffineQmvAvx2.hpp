#pragma once

#include <cstdint>

#include "tensor/kernels/AffineQmvProblem.hpp"

namespace zandrel {

// Writes the input rows into `orderedX` ([rows, inputs]) in the order affineQmvAvx2 reads them.
void orderAffineQmvAvx2Inputs(const AffineQmvProblem& problem, float* orderedX);

// Outputs [begin, end) of the product for every input row, with AVX2 and FMA instructions, reading
// the inputs from orderedX. Only call it when detectedAffineKernelPath() is avx2.
void affineQmvAvx2(const AffineQmvProblem& problem, const float* orderedX, std::int64_t begin,
                   std::int64_t end);

// dequantizeAffineRows with AVX2 for 2-, 4- and 8-bit codes, giving the same values; false, with
// nothing written, for the widths it leaves to the portable loop. Only call it when
// detectedAffineKernelPath() is avx2.
bool dequantizeAffineRowsAvx2(const AffinePackedWeight& weight, std::int64_t firstRow, std::int64_t rowCount,
                              float* values);

}  // namespace zandrel
