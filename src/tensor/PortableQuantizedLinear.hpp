#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "tensor/GroupAffineArithmetic.hpp"
#include "tensor/M5TiledAffineQ4.hpp"
#include "tensor/QuantizedLinear.hpp"
#include "tensor/QuantizedVerificationBackend.hpp"

namespace zandrel {

// The quantized linear layer that loaders and model builders install. Each forward pass picks the
// first route that is valid for its weights, the input, the device and the request's bound contexts
// (prefill mode, verification limits), and otherwise takes the plain quantized product. Everything
// that belongs to a request comes from those contexts, never from the layer, so one layer may serve
// several requests at once; the only state it changes, the re-tiled weights, is guarded.
class PortableQuantizedLinear : public QuantizedLinear {
public:
    // From packed arrays as a checkpoint stores them (see QuantizedLinear).
    PortableQuantizedLinear(const at::Tensor& weight, const std::optional<at::Tensor>& bias,
                            const at::Tensor& scales, const std::optional<at::Tensor>& biases,
                            std::int64_t groupSize = 64, std::int64_t bits = 4,
                            QuantizationMode mode = QuantizationMode::affine,
                            const std::optional<at::Tensor>& globalScale = std::nullopt);

    // From a dense weight [outputs, inputs], quantized here (see QuantizedLinear).
    PortableQuantizedLinear(const at::Tensor& denseWeight, const std::optional<at::Tensor>& bias,
                            std::int64_t groupSize = 64, std::int64_t bits = 4,
                            QuantizationMode mode = QuantizationMode::affine,
                            const std::optional<at::Tensor>& globalScale = std::nullopt);

    at::Tensor forward(const at::Tensor& x) override;

    // The routes of the forward pass, in the order they are tried.
    enum class Route {
        prefillTiled,
        prefillContext,
        biasedFramework,
        verificationTiled,
        verification,
        smallBatch,
        framework
    };
    struct RoutedOutput {
        Route route;
        at::Tensor output;
    };
    // The forward pass and the route that produced it.
    RoutedOutput forwardWithRoute(const at::Tensor& x);

    // reference while the request suppresses the accelerator kernels, else verificationBackend.
    QuantizedVerificationBackend effectiveVerificationBackend() const;

    bool supportsGroupAffineOutputGate() const;
    // The output gate projection of the linear-attention block for 1 to 16 rows; nothing otherwise.
    std::optional<at::Tensor> groupAffineOutputGate(const at::Tensor& x);

    // "ZANDREL_Q38_M5_TILED_WEIGHTS" (default on), read once.
    static bool m5TiledWeightsEnabled();
    // "ZANDREL_Q38_M5_FUSED_FFN" (default on), read once.
    static bool fusedFFNEnabled();

    // silu(gate(x)) × up(x) in one pass for the feed-forward block; nothing when it does not apply
    // (the caller then runs the two layers itself).
    static std::optional<at::Tensor> fusedVerificationSwiGLU(const at::Tensor& x, QuantizedLinear& gate,
                                                             QuantizedLinear& up);

    // Whether `linear` qualifies for the native feed-forward kernels' projection weights under
    // `backend`; `nativeProjectionWeights` (M5NativeFFN.hpp) packs the weights of a layer that does.
    static bool qualifiesForNativeProjection(
        QuantizedLinear& linear,
        QuantizedVerificationBackend backend = QuantizedVerificationBackend::m5Matrix);
    // Whether `linear` qualifies for the native small-projection weights, which
    // `nativeSmallProjectionWeights` (M5NativeSmallProjection.hpp) packs.
    static bool qualifiesForNativeSmallProjection(const QuantizedLinear& linear);

    // Set by model code after loading, before the layer serves requests.
    QuantizedVerificationBackend verificationBackend = QuantizedVerificationBackend::reference;
    GroupAffineArithmetic groupAffineArithmetic = GroupAffineArithmetic::standard;

    // The re-tiled weights for the layer's current arrays (compared by identity) and the current
    // layout switch, rebuilt when either changed; nothing when the arrays or the device do not qualify.
    std::optional<M5TiledAffineQ4::Weights> preparedTiledWeights();

private:
    bool isPlainAffineQ4() const;
    bool m5RoutesAllowed() const;
    std::optional<RoutedOutput> acceleratedRoute(const at::Tensor& x);

    std::mutex cacheMutex_;
    std::optional<M5TiledAffineQ4::Weights> cachedM5TiledWeights_;
};

}  // namespace zandrel
