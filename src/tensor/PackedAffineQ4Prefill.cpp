#include "tensor/PackedAffineQ4Prefill.hpp"

namespace zandrel {

// Placeholder until the packed prefill route lands: it never applies yet.
std::optional<at::Tensor> PackedAffineQ4Prefill::matmul(const at::Tensor&, const at::Tensor&, const at::Tensor&,
                                                        const at::Tensor&, Engine, std::int64_t, std::int64_t) {
    return std::nullopt;
}

}  // namespace zandrel
