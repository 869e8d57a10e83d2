#include "tensor/QuantizedPrefillContext.hpp"

#include <ATen/ATen.h>

#include "tensor/AffineQuantization.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/QuantizedVerificationBackend.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kMinimumPrefillRows = 512;
constexpr std::int64_t kMinimumPackedOutputs = 1024;
// The 27B hybrid model's feed-forward gate/up and delta-net input projections.
constexpr std::int64_t kHiddenWidth = 5120;
constexpr std::int64_t kGateUpOutputs = 17408;
constexpr std::int64_t kDeltaNetOutputs = 16384;

using Engine = PackedAffineQ4Prefill::Engine;

bool isGDNMode(QuantizedPrefillMode mode) {
    return mode == QuantizedPrefillMode::gdnTensor || mode == QuantizedPrefillMode::gdnLateTensor ||
           mode == QuantizedPrefillMode::gdnRepaired;
}

Engine gdnEngine(QuantizedPrefillMode mode) {
    switch (mode) {
        case QuantizedPrefillMode::gdnTensor:
            return Engine::wideTensor;
        case QuantizedPrefillMode::gdnRepaired:
            return m5Supported() ? Engine::repairedTensor : Engine::simd;
        default:
            return Engine::simd;
    }
}

}  // namespace

QuantizedPrefillContext::Plan QuantizedPrefillContext::plan(const at::Tensor& x, const at::Tensor& weight,
                                                            const std::optional<at::Tensor>& biases,
                                                            std::int64_t groupSize, std::int64_t bits,
                                                            QuantizationMode mode) {
    const QuantizedPrefillMode prefill = QuantizedPrefillContext::mode();
    if (prefill == QuantizedPrefillMode::reference) {
        return std::monostate{};
    }
    if (!currentComputeDeviceCapabilities().defaultDeviceIsGPU || x.scalar_type() != at::kBFloat16) {
        return std::monostate{};
    }
    const std::int64_t inputs = x.size(-1);
    const std::int64_t rows = x.numel() / inputs;
    const bool hasBiases = biases.has_value() && biases->defined();
    if (rows < kMinimumPrefillRows || groupSize != 64 || bits != 4 || mode != QuantizationMode::affine ||
        !hasBiases) {
        return std::monostate{};
    }
    const std::int64_t outputs = weight.size(0);
    if (prefill == QuantizedPrefillMode::gateUp && (inputs != kHiddenWidth || outputs != kGateUpOutputs)) {
        return std::monostate{};
    }
    if (isGDNMode(prefill)) {
        if (inputs != kHiddenWidth || outputs != kDeltaNetOutputs) {
            return std::monostate{};
        }
        return Packed{gdnEngine(prefill)};
    }
    if (materializesWeights(prefill)) {
        return Dense{};
    }
    if (outputs < kMinimumPackedOutputs) {
        return std::monostate{};
    }
    return Packed{prefill == QuantizedPrefillMode::packedSIMD ? Engine::simd : Engine::tensor};
}

std::optional<at::Tensor> QuantizedPrefillContext::projection(const at::Tensor& x, const at::Tensor& weight,
                                                              const at::Tensor& scales,
                                                              const std::optional<at::Tensor>& biases,
                                                              std::int64_t groupSize, std::int64_t bits,
                                                              QuantizationMode mode) {
    const Plan chosen = plan(x, weight, biases, groupSize, bits, mode);
    if (const auto* packed = std::get_if<Packed>(&chosen)) {
        return PackedAffineQ4Prefill::matmul(x, weight, scales, *biases, packed->engine, packed->tileM,
                                             packed->tileN);
    }
    if (std::holds_alternative<Dense>(chosen)) {
        // The dense weight is rebuilt on every call on purpose: keeping it would double the resident
        // size of the very layers this mode is used for.
        const at::Tensor dense =
            dequantize(weight, scales.to(at::kFloat), biases->to(at::kFloat), 64, 4, QuantizationMode::affine)
                .to(at::kBFloat16);
        // A bfloat16 product accumulates in float32 anyway; running it in float32 here is the same
        // arithmetic at CPU speed.
        return at::matmul(x.to(at::kFloat), dense.to(at::kFloat).t()).to(at::kBFloat16);
    }
    return std::nullopt;
}

}  // namespace zandrel
