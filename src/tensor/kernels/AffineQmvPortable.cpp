#include "tensor/kernels/AffineQmvPortable.hpp"

#include <vector>

namespace zandrel {

void affineQmvPortable(const AffineQmvProblem& problem, std::int64_t begin, std::int64_t end) {
    const AffinePackedWeight& weight = problem.weight;
    const std::int64_t groups = weight.groups();
    const std::int64_t groupSize = weight.groupSize;
    std::vector<float> codes(static_cast<std::size_t>(weight.inputs));
    for (std::int64_t n = begin; n < end; ++n) {
        decodeAffineCodes(weight.rowWords(n), 0, weight.inputs, weight.bits, codes.data());
        for (std::int64_t m = 0; m < problem.rows; ++m) {
            const float* x = problem.x + m * weight.inputs;
            const float* sums = problem.groupSumsOfX + m * groups;
            float total = 0.0F;
            for (std::int64_t g = 0; g < groups; ++g) {
                float partial = 0.0F;
                for (std::int64_t k = g * groupSize; k < (g + 1) * groupSize; ++k) {
                    partial += x[k] * codes[static_cast<std::size_t>(k)];
                }
                total += weight.scale(n, g) * partial + weight.bias(n, g) * sums[g];
            }
            problem.out[m * weight.outputs + n] = total;
        }
    }
}

}  // namespace zandrel
