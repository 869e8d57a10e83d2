#include "tensor/SmallBatchAffineQMV.hpp"

namespace zandrel {

// Placeholder until the small-batch route lands: it never applies yet.
std::optional<at::Tensor> SmallBatchAffineQMV::matmul(const at::Tensor&, const at::Tensor&, const at::Tensor&,
                                                      const at::Tensor&, std::int64_t, std::int64_t,
                                                      QuantizationMode, std::optional<EightRowGrouping>) {
    return std::nullopt;
}

}  // namespace zandrel
