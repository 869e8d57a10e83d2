#pragma once

#include "tensor/kernels/AffineQmvProblem.hpp"

namespace zandrel {

// The product in plain C++ for any processor, in parallel over output rows.
void affineQmvPortable(const AffineQmvProblem& problem);

}  // namespace zandrel
