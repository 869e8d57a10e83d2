#include "tensor/Linear.hpp"

#include <ATen/ops/empty.h>
#include <ATen/ops/matmul.h>
#include <c10/core/ScalarType.h>

#include <cmath>

namespace zandrel {

Linear::Linear(std::int64_t inputDimensions, std::int64_t outputDimensions, bool bias) {
    const double limit = std::sqrt(1.0 / static_cast<double>(inputDimensions));
    weight =
        register_parameter("weight", at::empty({outputDimensions, inputDimensions}).uniform_(-limit, limit));
    if (bias) {
        this->bias = register_parameter("bias", at::empty({outputDimensions}).uniform_(-limit, limit));
    }
}

at::Tensor Linear::forward(const at::Tensor& x) {
    // Products run in float32: half-width products are many times slower on the CPU.
    const at::ScalarType type = c10::promoteTypes(x.scalar_type(), weight.scalar_type());
    at::Tensor y = at::matmul(x.to(at::kFloat), weight.to(at::kFloat).t());
    if (bias.defined()) {
        y = y + bias.to(at::kFloat);
    }
    return y.to(type);
}

std::pair<std::int64_t, std::int64_t> Linear::shape() const {
    return {weight.size(0), weight.size(1)};
}

}  // namespace zandrel
