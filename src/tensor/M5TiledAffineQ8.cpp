#include "tensor/M5TiledAffineQ8.hpp"

#include <ATen/ATen.h>

#include "tensor/AffineQuantization.hpp"
#include "tensor/BFloat16SwiGLU.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/M5AffineQ8Head.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kPaddedRows = 8;

// The product as the kernels compute it, from the re-laid arrays and not the originals, so that a
// layout that does not hold what it should gives a wrong product instead of passing unnoticed.
at::Tensor loadedProduct(const at::Tensor& input, const M5TiledAffineQ8::Weights& weights) {
    const auto rows = [](const at::Tensor& tiled) {
        return tiled.permute({0, 2, 1}).reshape({-1, tiled.size(1)});
    };
    const at::Tensor words = weights.codes.permute({0, 2, 1, 3}).reshape({weights.codes.size(0) * 32, -1});
    return quantizedMatmulReference(input.to(at::kFloat), words, rows(weights.scales), rows(weights.biases),
                                    64, 8);
}

at::Tensor unpad(const at::Tensor& output, const M5TiledAffineQ8::InputLayout& layout) {
    return output.narrow(0, 0, layout.rows).to(at::kBFloat16).reshape(layout.outputShape);
}

}  // namespace

std::optional<M5TiledAffineQ8::Weights> M5TiledAffineQ8::Weights::make(const at::Tensor& weight,
                                                                       const at::Tensor& scales,
                                                                       const at::Tensor& biases) {
    if (!M5AffineQ8Head::isSupported() || weight.scalar_type() != at::kInt || weight.dim() != 2) {
        return std::nullopt;
    }
    const std::int64_t n = weight.size(0);
    const std::int64_t words = weight.size(1);
    const std::int64_t k = words * 4;
    if (n <= 0 || n % 64 != 0 || words <= 0 || words % 16 != 0 ||
        scales.sizes() != at::IntArrayRef{n, k / 64} || biases.sizes() != scales.sizes()) {
        return std::nullopt;
    }
    const auto tiled = [n](const at::Tensor& perGroup) {
        return perGroup.reshape({n / 32, 32, -1}).permute({0, 2, 1}).contiguous();
    };
    Weights prepared;
    prepared.originalWeight = weight;
    prepared.originalScales = scales;
    prepared.originalBiases = biases;
    prepared.codes = weight.reshape({n / 32, 32, k / 32, 8}).permute({0, 2, 1, 3}).contiguous();
    prepared.scales = tiled(scales);
    prepared.biases = tiled(biases);
    return prepared;
}

bool M5TiledAffineQ8::Weights::matches(const at::Tensor& weight, const at::Tensor& scales,
                                       const at::Tensor& biases) const {
    return originalWeight.is_same(weight) && originalScales.is_same(scales) && originalBiases.is_same(biases);
}

std::int64_t M5TiledAffineQ8::partitionCount(std::int64_t inputSize, std::int64_t outputSize) noexcept {
    return outputSize <= 6656 && inputSize >= 4096 ? 2 : 1;
}

std::optional<M5TiledAffineQ8::InputLayout> M5TiledAffineQ8::inputLayout(const at::Tensor& x,
                                                                         const at::Tensor& weight,
                                                                         std::int64_t splits) {
    if (!M5AffineQ8Head::isSupported() || x.scalar_type() != at::kBFloat16 || x.dim() < 2) {
        return std::nullopt;
    }
    const bool partitions = splits == 1 || splits == 2 || splits == 4 || splits == 8;
    const std::int64_t k = x.size(-1);
    if (!partitions || k <= 0 || k % (64 * splits) != 0 || weight.size(1) != k / 4) {
        return std::nullopt;
    }
    const std::int64_t rows = x.numel() / k;
    if (rows < 1 || rows > kPaddedRows || x.size(-2) != rows) {
        return std::nullopt;
    }
    InputLayout layout;
    layout.rows = rows;
    layout.outputSize = weight.size(0);
    layout.outputShape = x.sizes().vec();
    layout.outputShape.back() = layout.outputSize;
    layout.input = at::constant_pad_nd(x.reshape({rows, k}), {0, 0, 0, kPaddedRows - rows}, 0);
    return layout;
}

std::optional<at::Tensor> M5TiledAffineQ8::matmul(const at::Tensor& x, const Weights& weights,
                                                  std::optional<std::int64_t> splits) {
    if (x.dim() < 2) {
        return std::nullopt;
    }
    const std::int64_t count = splits.value_or(partitionCount(x.size(-1), weights.originalWeight.size(0)));
    const std::optional<InputLayout> layout = inputLayout(x, weights.originalWeight, count);
    if (!layout) {
        return std::nullopt;
    }
    return unpad(loadedProduct(layout->input, weights), *layout);
}

std::optional<at::Tensor> M5TiledAffineQ8::swiglu(const at::Tensor& x, const Weights& gate,
                                                  const Weights& up) {
    if (gate.originalWeight.sizes() != up.originalWeight.sizes()) {
        return std::nullopt;
    }
    const std::optional<InputLayout> layout = inputLayout(x, gate.originalWeight, 1);
    if (!layout) {
        return std::nullopt;
    }
    return unpad(bfloat16SwiGLU(loadedProduct(layout->input, gate), loadedProduct(layout->input, up)),
                 *layout);
}

}  // namespace zandrel
