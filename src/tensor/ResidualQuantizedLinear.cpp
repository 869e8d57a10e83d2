#include "tensor/ResidualQuantizedLinear.hpp"

#include <ATen/ops/matmul.h>

#include <string>
#include <utility>

#include "tensor/ModuleTree.hpp"
#include "tensor/QuantizationError.hpp"

namespace zandrel {

namespace {

// The factors oriented [rank, inputs] and [outputs, rank], or nothing when they do not fit.
std::optional<std::pair<at::Tensor, at::Tensor>> orientedFactors(const std::optional<at::Tensor>& down,
                                                                 const std::optional<at::Tensor>& up,
                                                                 std::int64_t inputs, std::int64_t outputs) {
    if (!down || !up || !down->defined() || !up->defined() || down->dim() != 2 || up->dim() != 2) {
        return std::nullopt;
    }
    const at::Tensor uprightDown = down->size(1) != inputs && down->size(0) == inputs ? down->t() : *down;
    const at::Tensor uprightUp = up->size(0) != outputs && up->size(1) == outputs ? up->t() : *up;
    if (uprightDown.size(1) != inputs || uprightUp.size(0) != outputs ||
        uprightDown.size(0) != uprightUp.size(1)) {
        return std::nullopt;
    }
    return std::pair{uprightDown.contiguous(), uprightUp.contiguous()};
}

}  // namespace

ResidualQuantizedLinear::ResidualQuantizedLinear(
    const at::Tensor& weight, const std::optional<at::Tensor>& bias, const at::Tensor& scales,
    const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
    const std::optional<at::Tensor>& residualDown, const std::optional<at::Tensor>& residualUp)
    : QuantizedLinear(groupSize, bits, mode) {
    if (weight.dim() != 2) {
        throw QuantizationError(QuantizationErrorCase::shapeMismatch,
                                "a quantized weight needs 2 dimensions, not " + std::to_string(weight.dim()));
    }
    if (bits <= 0) {
        throw QuantizationError(QuantizationErrorCase::unsupportedBits,
                                "unsupported bit width " + std::to_string(bits));
    }
    registerQuantized(weight, bias, scales, biases);
    if (const auto factors =
            orientedFactors(residualDown, residualUp, weight.size(1) * 32 / bits, weight.size(0))) {
        this->residualDown = register_parameter("svd_down", factors->first.detach(), /*requires_grad=*/false);
        this->residualUp = register_parameter("svd_up", factors->second.detach(), /*requires_grad=*/false);
    }
    freeze(*this);
}

at::Tensor ResidualQuantizedLinear::forward(const at::Tensor& x) {
    const at::Tensor y = QuantizedLinear::forward(x);
    if (!hasResidual()) {
        return y;
    }
    const at::Tensor correction = at::matmul(at::matmul(x.to(at::kFloat), residualDown.to(at::kFloat).t()),
                                             residualUp.to(at::kFloat).t());
    return y + correction.to(y.scalar_type());
}

}  // namespace zandrel
