#include "tensor/SmallBatchAffineGatherQMV.hpp"

#include <ATen/ATen.h>

#include <string>

#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/GatherQuantizedMatmul.hpp"

namespace zandrel {

std::optional<AcceleratorKernelLaunch> SmallBatchAffineGatherQMV::plan(
    const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales, const at::Tensor& biases,
    const at::Tensor& indices, std::int64_t groupSize, std::int64_t bits) {
    if (!currentComputeDeviceCapabilities().defaultDeviceIsGPU || groupSize != 64 ||
        (bits != 3 && bits != 4) || x.scalar_type() != at::kBFloat16 ||
        scales.scalar_type() != at::kBFloat16 || biases.scalar_type() != at::kBFloat16 ||
        weight.scalar_type() != at::kInt || indices.scalar_type() != at::kInt || x.dim() != 3 ||
        x.size(1) != 1 || weight.dim() != 3 || scales.dim() != 3 || biases.dim() != 3) {
        return std::nullopt;
    }
    const std::int64_t routes = x.size(0);
    const std::int64_t k = x.size(2);
    const std::int64_t n = weight.size(1);
    // A lone route is the framework's own single-row product; the batch kernel starts at two.
    if (routes < 2 || routes != indices.numel() || k % 64 != 0 || n < 8 || n % 8 != 0 ||
        weight.size(2) * 32 != bits * k || scales.sizes() != at::IntArrayRef({weight.size(0), n, k / 64}) ||
        biases.sizes() != scales.sizes()) {
        return std::nullopt;
    }
    // The fast single-vector template needs whole blocks of 512 inputs.
    const char* impl = k % 512 == 0 ? "qmv_fast_impl" : "qmv_impl";
    return AcceleratorKernelLaunch{"pelio_affine" + std::to_string(bits) + "_g64_gather_" + impl + "_v1",
                                   {},
                                   {routes * 32, n / 4, 1},
                                   {32, 2, 1}};
}

std::optional<at::Tensor> SmallBatchAffineGatherQMV::matmul(const at::Tensor& x, const at::Tensor& weight,
                                                            const at::Tensor& scales,
                                                            const at::Tensor& biases,
                                                            const at::Tensor& indices, std::int64_t groupSize,
                                                            std::int64_t bits) {
    if (!plan(x, weight, scales, biases, indices, groupSize, bits)) {
        return std::nullopt;
    }
    return gatherQuantizedMatmul(x, weight, scales, biases, std::nullopt, indices.reshape({-1}).to(at::kLong),
                                 true, groupSize, bits)
        .to(at::kBFloat16);
}

}  // namespace zandrel
