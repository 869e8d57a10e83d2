#include "tensor/M5AffineQ4Verification.hpp"

#include <ATen/ATen.h>

#include "tensor/AffineQuantization.hpp"
#include "tensor/BFloat16SwiGLU.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kGroupSize = 64;
constexpr std::int64_t kMinimumInputsPerSplit = 512;

bool isPartitionCount(std::int64_t splits) {
    return splits == 1 || splits == 2 || splits == 4 || splits == 8;
}

at::Tensor loadedProduct(const at::Tensor& input, const at::Tensor& weight, const at::Tensor& scales,
                         const at::Tensor& biases) {
    return quantizedMatmulReference(input, weight, scales, biases, kGroupSize, 4);
}

}  // namespace

bool M5AffineQ4Verification::hardwareSupported() {
    // Read on every call rather than once: the description is fixed for a real process, and tests
    // replace it to walk both sides of the gate.
    const ComputeDeviceCapabilities device = currentComputeDeviceCapabilities();
    return device.osMajorVersion >= 26 && device.systemGPUAvailable && device.supportsApple10Family;
}

std::optional<M5AffineQ4Verification::InputLayout> M5AffineQ4Verification::inputLayout(
    const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales, const at::Tensor& biases,
    std::int64_t splits, std::int64_t maximumRows) {
    if (!currentComputeDeviceCapabilities().defaultDeviceIsGPU || !hardwareSupported()) {
        return std::nullopt;
    }
    if (x.scalar_type() != at::kBFloat16 || x.dim() < 2 || weight.scalar_type() != at::kInt ||
        weight.dim() != 2 || scales.scalar_type() != at::kBFloat16 || biases.scalar_type() != at::kBFloat16) {
        return std::nullopt;
    }
    const std::int64_t k = x.size(-1);
    const std::int64_t n = weight.size(0);
    if (k == 0) {
        return std::nullopt;
    }
    const std::int64_t rows = x.numel() / k;
    if (rows < 1 || rows > maximumRows || x.size(-2) != rows || k % kGroupSize != 0 || n % kGroupSize != 0 ||
        weight.size(1) != k / 8 || scales.sizes() != at::IntArrayRef{n, k / kGroupSize} ||
        biases.sizes() != scales.sizes() || !isPartitionCount(splits) || k % (kGroupSize * splits) != 0 ||
        k / splits < kMinimumInputsPerSplit) {
        return std::nullopt;
    }
    InputLayout layout;
    layout.rows = rows;
    layout.paddedRows = rows <= 8 ? 8 : 16;
    layout.outputSize = n;
    layout.outputShape = x.sizes().vec();
    layout.outputShape.back() = n;
    layout.input = at::constant_pad_nd(x.reshape({rows, k}), {0, 0, 0, layout.paddedRows - rows}, 0);
    return layout;
}

std::optional<at::Tensor> M5AffineQ4Verification::matmul(const at::Tensor& x, const at::Tensor& weight,
                                                         const at::Tensor& scales, const at::Tensor& biases,
                                                         std::int64_t splits) {
    const std::optional<InputLayout> layout = inputLayout(x, weight, scales, biases, splits, 8);
    if (!layout) {
        return std::nullopt;
    }
    return unpad(loadedProduct(layout->input, weight, scales, biases), *layout);
}

at::Tensor M5AffineQ4Verification::swigluKernel(const at::Tensor& gateWeight, const at::Tensor& gateScales,
                                                const at::Tensor& gateBiases, const at::Tensor& upWeight,
                                                const at::Tensor& upScales, const at::Tensor& upBiases,
                                                const at::Tensor& paddedInput) {
    const at::Tensor input = paddedInput.to(at::kFloat);
    const at::Tensor gate =
        quantizedMatmulReference(input, gateWeight, gateScales, gateBiases, kGroupSize, 4);
    const at::Tensor up = quantizedMatmulReference(input, upWeight, upScales, upBiases, kGroupSize, 4);
    return bfloat16SwiGLU(gate, up);
}

at::Tensor M5AffineQ4Verification::unpad(const at::Tensor& output, const InputLayout& layout) {
    return output.narrow(0, 0, layout.rows).reshape(layout.outputShape).to(at::kBFloat16);
}

}  // namespace zandrel
