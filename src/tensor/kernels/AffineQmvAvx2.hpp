#pragma once

#include "tensor/kernels/AffineQmvProblem.hpp"

namespace zandrel {

// The product with AVX2 and FMA instructions, in parallel over output rows. Only call it when
// detectedAffineKernelPath() is avx2: this file is compiled for those instructions.
void affineQmvAvx2(const AffineQmvProblem& problem);

}  // namespace zandrel
