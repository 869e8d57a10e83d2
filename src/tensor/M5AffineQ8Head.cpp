#include "tensor/M5AffineQ8Head.hpp"

#include <ATen/ATen.h>

#include "tensor/AffineQuantization.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/M5AffineQ4Verification.hpp"
#include "tensor/M5TiledAffineQ8.hpp"

namespace zandrel {

bool M5AffineQ8Head::hardwareSupported() {
    const ComputeDeviceCapabilities device = currentComputeDeviceCapabilities();
    const bool recentEnough =
        device.osMajorVersion > 26 || (device.osMajorVersion == 26 && device.osMinorVersion >= 2);
    return recentEnough && M5AffineQ4Verification::hardwareSupported();
}

bool M5AffineQ8Head::isSupported() {
    return currentComputeDeviceCapabilities().defaultDeviceIsGPU && hardwareSupported();
}

std::optional<at::Tensor> M5AffineQ8Head::matmul(const at::Tensor& x, const at::Tensor& weight,
                                                 const at::Tensor& scales, const at::Tensor& biases,
                                                 std::int64_t splits) {
    if (weight.scalar_type() != at::kInt || weight.dim() != 2 || scales.scalar_type() != at::kBFloat16 ||
        biases.scalar_type() != at::kBFloat16) {
        return std::nullopt;
    }
    const std::int64_t n = weight.size(0);
    if (n < 1 || n % 64 != 0 || scales.sizes() != at::IntArrayRef{n, weight.size(1) / 16} ||
        biases.sizes() != scales.sizes()) {
        return std::nullopt;
    }
    // The head reads the weights as loaded, but its rows are laid out like the tiled products'.
    const auto layout = M5TiledAffineQ8::inputLayout(x, weight, splits);
    if (!layout) {
        return std::nullopt;
    }
    return quantizedMatmulReference(layout->input, weight, scales, biases, 64, 8)
        .narrow(0, 0, layout->rows)
        .reshape(layout->outputShape);
}

}  // namespace zandrel
