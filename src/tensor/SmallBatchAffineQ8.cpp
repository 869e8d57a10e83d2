#include "tensor/SmallBatchAffineQ8.hpp"

#include <ATen/ATen.h>

#include <vector>

#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/QuantizedMatmul.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kMinimumRows = 2;
constexpr std::int64_t kMaximumRows = 8;
// The kernel indexes weights with 32-bit offsets.
constexpr std::int64_t kMaximumElements = std::int64_t{1} << 31;

}  // namespace

std::optional<AcceleratorKernelLaunch> SmallBatchAffineQ8::plan(
    const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales, const at::Tensor& biases,
    std::int64_t groupSize, std::int64_t bits, QuantizationMode mode, std::int64_t rowsPerSIMD) {
    const std::int64_t r = rowsPerSIMD;
    if (!currentComputeDeviceCapabilities().defaultDeviceIsGPU || bits != 8 || groupSize != 64 ||
        mode != QuantizationMode::affine || (r != 1 && r != 2 && r != 4) ||
        x.scalar_type() != at::kBFloat16 || x.dim() < 2 || weight.scalar_type() != at::kInt ||
        weight.dim() != 2 || scales.scalar_type() != at::kBFloat16 || biases.scalar_type() != at::kBFloat16) {
        return std::nullopt;
    }
    const std::int64_t k = x.size(-1);
    const std::int64_t n = weight.size(0);
    if (k <= 0 || n <= 0 || n * k >= kMaximumElements || scales.sizes() != at::IntArrayRef({n, k / 64}) ||
        biases.sizes() != scales.sizes()) {
        return std::nullopt;
    }
    const std::int64_t rows = x.numel() / k;
    if (rows < kMinimumRows || rows > kMaximumRows || k % 256 != 0 || x.size(-2) != rows ||
        weight.size(1) != k / 4 || n % (2 * r) != 0) {
        return std::nullopt;
    }
    return AcceleratorKernelLaunch{
        "pelio_affine8_g64_shared_rows_v1", {{"M", rows}, {"R", r}}, {32, n / r, 1}, {32, 2, 1}};
}

std::optional<at::Tensor> SmallBatchAffineQ8::matmul(const at::Tensor& x, const at::Tensor& weight,
                                                     const at::Tensor& scales, const at::Tensor& biases,
                                                     std::int64_t groupSize, std::int64_t bits,
                                                     QuantizationMode mode, std::int64_t rowsPerSIMD) {
    if (!plan(x, weight, scales, biases, groupSize, bits, mode, rowsPerSIMD)) {
        return std::nullopt;
    }
    const std::int64_t k = x.size(-1);
    std::vector<std::int64_t> shape = x.sizes().vec();
    shape.back() = weight.size(0);
    return quantizedMatmul(x.reshape({-1, k}), weight, scales, biases, 64, 8)
        .to(at::kBFloat16)
        .reshape(shape);
}

}  // namespace zandrel
