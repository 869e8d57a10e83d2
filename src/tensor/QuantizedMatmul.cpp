#include "tensor/QuantizedMatmul.hpp"

#include "tensor/AffineQuantization.hpp"

namespace zandrel {

at::Tensor quantizedMatmul(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                           const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits,
                           QuantizationMode mode) {
    return quantizedMatmulReference(x, weight, scales, biases, groupSize, bits, mode);
}

}  // namespace zandrel
