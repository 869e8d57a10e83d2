#include "tensor/Embedding.hpp"

#include <ATen/ops/matmul.h>
#include <ATen/ops/randn.h>
#include <c10/core/ScalarType.h>

#include <cmath>
#include <vector>

namespace zandrel {

Embedding::Embedding(std::int64_t embeddingCount, std::int64_t dimensions) {
    const double deviation = std::sqrt(1.0 / static_cast<double>(dimensions));
    weight = register_parameter("weight", at::randn({embeddingCount, dimensions}) * deviation);
}

at::Tensor Embedding::forward(const at::Tensor& ids) {
    std::vector<std::int64_t> shape(ids.sizes().begin(), ids.sizes().end());
    shape.push_back(weight.size(1));
    return weight.index_select(0, ids.flatten().to(at::kLong)).view(shape);
}

at::Tensor Embedding::asLinear(const at::Tensor& x) {
    const at::ScalarType type = c10::promoteTypes(x.scalar_type(), weight.scalar_type());
    return at::matmul(x.to(at::kFloat), weight.to(at::kFloat).t()).to(type);
}

std::pair<std::int64_t, std::int64_t> Embedding::shape() const {
    return {weight.size(0), weight.size(1)};
}

}  // namespace zandrel
