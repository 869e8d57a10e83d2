#pragma once

#include <cstdint>

#include "tensor/kernels/AffineQmvProblem.hpp"

namespace zandrel {

// Outputs [begin, end) of the product for every input row, in plain C++ for any processor.
void affineQmvPortable(const AffineQmvProblem& problem, std::int64_t begin, std::int64_t end);

}  // namespace zandrel
