#include "tensor/PortableQuantizedLinear.hpp"

#include <ATen/ATen.h>

#include <typeinfo>

#include "platform/ZandrelEnvironmentSwitch.hpp"
#include "tensor/M5AffineQ4Verification.hpp"
#include "tensor/QuantizedPrefillContext.hpp"
#include "tensor/QuantizedVerificationContext.hpp"
#include "tensor/SmallBatchAffineQMV.hpp"

namespace zandrel {
namespace {

// The hidden width and feed-forward width of the 4-bit model the fused kernels were written for.
constexpr std::int64_t kFusedInputs = 5120;
constexpr std::int64_t kFusedOutputs = 17408;
constexpr std::int64_t kOutputGateRows = 6144;
constexpr std::int64_t kOutputGateWords = 640;
constexpr std::int64_t kOutputGateMaximumRows = 16;

std::int64_t rowsOf(const at::Tensor& x) {
    return x.numel() / x.size(-1);
}

bool isExactlyPortable(const QuantizedLinear& linear) {
    return typeid(linear) == typeid(PortableQuantizedLinear);
}

bool isAffineQ4(const QuantizedLinear& linear) {
    return linear.bits() == 4 && linear.groupSize() == 64 && linear.mode() == QuantizationMode::affine &&
           !linear.globalScale();
}

}  // namespace

PortableQuantizedLinear::PortableQuantizedLinear(
    const at::Tensor& weight, const std::optional<at::Tensor>& bias, const at::Tensor& scales,
    const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
    const std::optional<at::Tensor>& globalScale)
    : QuantizedLinear(weight, bias, scales, biases, groupSize, bits, mode, globalScale) {}

PortableQuantizedLinear::PortableQuantizedLinear(const at::Tensor& denseWeight,
                                                 const std::optional<at::Tensor>& bias,
                                                 std::int64_t groupSize, std::int64_t bits,
                                                 QuantizationMode mode,
                                                 const std::optional<at::Tensor>& globalScale)
    : QuantizedLinear(denseWeight, bias, groupSize, bits, mode, globalScale) {}

bool PortableQuantizedLinear::m5TiledWeightsEnabled() {
    static const bool enabled =
        ZandrelEnvironmentSwitch::isEnabled("ZANDREL_Q38_M5_TILED_WEIGHTS", true, currentEnvironment());
    return enabled;
}

bool PortableQuantizedLinear::fusedFFNEnabled() {
    static const bool enabled =
        ZandrelEnvironmentSwitch::isEnabled("ZANDREL_Q38_M5_FUSED_FFN", true, currentEnvironment());
    return enabled;
}

QuantizedVerificationBackend PortableQuantizedLinear::effectiveVerificationBackend() const {
    return QuantizedVerificationContext::suppressM5() ? QuantizedVerificationBackend::reference
                                                      : verificationBackend;
}

bool PortableQuantizedLinear::isPlainAffineQ4() const {
    return !bias.defined() && isAffineQ4(*this);
}

bool PortableQuantizedLinear::m5RoutesAllowed() const {
    return effectiveVerificationBackend() == QuantizedVerificationBackend::m5Matrix;
}

at::Tensor PortableQuantizedLinear::forward(const at::Tensor& x) {
    return forwardWithRoute(x).output;
}

PortableQuantizedLinear::RoutedOutput PortableQuantizedLinear::forwardWithRoute(const at::Tensor& x) {
    // No faster route applies a global scale: such a layer always takes the plain product.
    if (globalScale()) {
        return {bias.defined() ? Route::biasedFramework : Route::framework, QuantizedLinear::forward(x)};
    }
    if (std::optional<RoutedOutput> accelerated = acceleratedRoute(x)) {
        return std::move(*accelerated);
    }
    if (biases.defined()) {
        if (std::optional<at::Tensor> y =
                SmallBatchAffineQMV::matmul(x, weight, scales, biases, groupSize(), bits(), mode())) {
            return {Route::smallBatch, std::move(*y)};
        }
    }
    return {Route::framework, QuantizedLinear::forward(x)};
}

std::optional<PortableQuantizedLinear::RoutedOutput> PortableQuantizedLinear::acceleratedRoute(
    const at::Tensor& x) {
    const bool bfloat16 = x.scalar_type() == at::kBFloat16;
    const auto splits = [&] {
        return matrixSplits(effectiveVerificationBackend(), x.size(-1), weight.size(0));
    };
    if (M5TiledAffineQ4::groupAffineEnabled() && M5TiledAffineQ4::groupAffinePrefillEnabled() &&
        m5TiledWeightsEnabled() && m5RoutesAllowed() && isPlainAffineQ4() && bfloat16 && splits()) {
        if (const auto prepared = preparedTiledWeights()) {
            if (auto y = M5TiledAffineQ4::matmul(x, *prepared, std::nullopt, std::nullopt,
                                                 groupAffineArithmetic)) {
                return RoutedOutput{Route::prefillTiled, std::move(*y)};
            }
        }
    }
    if (bias.defined()) {
        return RoutedOutput{Route::biasedFramework, QuantizedLinear::forward(x)};
    }
    if (auto y = QuantizedPrefillContext::projection(x, weight, scales, optionalBiases(), groupSize(), bits(),
                                                     mode())) {
        return RoutedOutput{Route::prefillContext, std::move(*y)};
    }
    if (!m5RoutesAllowed() || !isAffineQ4(*this) || !biases.defined()) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> count = splits();
    if (!count) {
        return std::nullopt;
    }
    if (m5TiledWeightsEnabled() && bfloat16) {
        const std::int64_t rows = rowsOf(x);
        if (rows >= 1 && rows <= QuantizedVerificationContext::maximumM5Rows()) {
            if (const auto prepared = preparedTiledWeights()) {
                if (auto y = M5TiledAffineQ4::matmul(x, *prepared, std::nullopt, std::nullopt,
                                                     groupAffineArithmetic)) {
                    return RoutedOutput{Route::verificationTiled, std::move(*y)};
                }
            }
        }
    }
    if (auto y = M5AffineQ4Verification::matmul(x, weight, scales, biases, *count)) {
        return RoutedOutput{Route::verification, std::move(*y)};
    }
    return std::nullopt;
}

std::optional<M5TiledAffineQ4::Weights> PortableQuantizedLinear::preparedTiledWeights() {
    if (!biases.defined()) {
        return std::nullopt;
    }
    const bool groupAffineLayout = M5TiledAffineQ4::groupAffineEnabled();
    // Two requests may reach this at once on one layer; the lock also keeps them from re-tiling the
    // same weights twice.
    std::lock_guard lock(cacheMutex_);
    if (cachedM5TiledWeights_ && cachedM5TiledWeights_->originalWeight.is_same(weight) &&
        cachedM5TiledWeights_->originalScales.is_same(scales) &&
        cachedM5TiledWeights_->originalBiases.is_same(biases) &&
        cachedM5TiledWeights_->groupAffineLayout == groupAffineLayout) {
        return cachedM5TiledWeights_;
    }
    cachedM5TiledWeights_ = M5TiledAffineQ4::Weights::make(weight, scales, biases);
    return cachedM5TiledWeights_;
}

bool PortableQuantizedLinear::supportsGroupAffineOutputGate() const {
    return m5RoutesAllowed() && m5TiledWeightsEnabled() && M5TiledAffineQ4::groupAffineEnabled() &&
           M5TiledAffineQ4::groupAffinePrefillEnabled() && isPlainAffineQ4() &&
           weight.sizes() == at::IntArrayRef{kOutputGateRows, kOutputGateWords};
}

std::optional<at::Tensor> PortableQuantizedLinear::groupAffineOutputGate(const at::Tensor& x) {
    if (!supportsGroupAffineOutputGate() || x.scalar_type() != at::kBFloat16) {
        return std::nullopt;
    }
    const std::int64_t rows = rowsOf(x);
    if (rows < 1 || rows > kOutputGateMaximumRows) {
        return std::nullopt;
    }
    const auto prepared = preparedTiledWeights();
    if (!prepared) {
        return std::nullopt;
    }
    return M5TiledAffineQ4::groupAffineProjection(x, *prepared, 4, GroupAffineArithmetic::standard);
}

std::optional<at::Tensor> PortableQuantizedLinear::fusedVerificationSwiGLU(const at::Tensor& x,
                                                                           QuantizedLinear& gateLayer,
                                                                           QuantizedLinear& upLayer) {
    if (!isExactlyPortable(gateLayer) || !isExactlyPortable(upLayer)) {
        return std::nullopt;
    }
    auto& gate = static_cast<PortableQuantizedLinear&>(gateLayer);
    auto& up = static_cast<PortableQuantizedLinear&>(upLayer);
    if (!gate.m5RoutesAllowed() || up.verificationBackend != QuantizedVerificationBackend::m5Matrix ||
        !fusedFFNEnabled() || !gate.isPlainAffineQ4() || !up.isPlainAffineQ4() ||
        x.size(-1) != kFusedInputs || gate.weight.size(0) != kFusedOutputs || !gate.biases.defined() ||
        !up.biases.defined()) {
        return std::nullopt;
    }
    const std::int64_t rows = rowsOf(x);
    const bool bfloat16 = x.scalar_type() == at::kBFloat16;
    const bool withinRows = rows >= 1 && rows <= QuantizedVerificationContext::maximumM5Rows();
    if (m5TiledWeightsEnabled() && bfloat16 && (M5TiledAffineQ4::groupAffinePrefillEnabled() || withinRows)) {
        const auto gateTiles = gate.preparedTiledWeights();
        const auto upTiles = up.preparedTiledWeights();
        if (gateTiles && upTiles) {
            return M5TiledAffineQ4::swiglu(x, *gateTiles, *upTiles);
        }
    }
    const bool sameArrays =
        up.weight.sizes() == gate.weight.sizes() && up.scales.sizes() == gate.scales.sizes() &&
        up.biases.sizes() == gate.biases.sizes() && up.weight.scalar_type() == at::kInt &&
        up.scales.scalar_type() == at::kBFloat16 && up.biases.scalar_type() == at::kBFloat16;
    if (!sameArrays) {
        return std::nullopt;
    }
    const auto layout = M5AffineQ4Verification::inputLayout(x, gate.weight, gate.scales, gate.biases, 1, 8);
    if (!layout) {
        return std::nullopt;
    }
    return M5AffineQ4Verification::unpad(
        M5AffineQ4Verification::swigluKernel(gate.weight, gate.scales, gate.biases, up.weight, up.scales,
                                             up.biases, layout->input),
        *layout);
}

bool PortableQuantizedLinear::qualifiesForNativeProjection(QuantizedLinear& linear,
                                                           QuantizedVerificationBackend backend) {
    if (!isExactlyPortable(linear)) {
        return false;
    }
    auto& layer = static_cast<PortableQuantizedLinear&>(linear);
    return M5TiledAffineQ4::groupAffineEnabled() && m5TiledWeightsEnabled() &&
           layer.effectiveVerificationBackend() == backend && layer.isPlainAffineQ4() &&
           layer.preparedTiledWeights().has_value();
}

bool PortableQuantizedLinear::qualifiesForNativeSmallProjection(const QuantizedLinear& linear) {
    return isExactlyPortable(linear) && !linear.bias.defined() && isAffineQ4(linear) && linear.hasBiases();
}

}  // namespace zandrel
