#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <thread>

#include "tensor/AffineQuantization.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/PortableQuantizedLinear.hpp"
#include "tensor/QuantizationError.hpp"
#include "tensor/QuantizedPrefillContext.hpp"
#include "tensor/QuantizedVerificationContext.hpp"

namespace zandrel {
namespace {

using Route = PortableQuantizedLinear::Route;
using Tiled = M5TiledAffineQ4;

ComputeDeviceCapabilities m5() {
    ComputeDeviceCapabilities device;
    device.defaultDeviceIsGPU = true;
    device.systemGPUAvailable = true;
    device.supportsApple10Family = true;
    device.osMajorVersion = 26;
    return device;
}

// A 6144 → 5120 projection, one of the shapes the verification back end has kernels for.
std::unique_ptr<PortableQuantizedLinear> tunedLayer(bool withBias = false) {
    at::manual_seed(5);
    const at::Tensor words = at::randint(std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max(), {5120, 768}, at::kInt);
    const at::Tensor scales = (at::rand({5120, 96}) * 0.01 + 0.001).to(at::kBFloat16);
    const at::Tensor biases = (at::rand({5120, 96}) * -0.08).to(at::kBFloat16);
    auto layer = std::make_unique<PortableQuantizedLinear>(
        words, withBias ? std::optional<at::Tensor>(at::randn({5120}).to(at::kBFloat16)) : std::nullopt,
        scales, biases);
    layer->verificationBackend = QuantizedVerificationBackend::m5Matrix;
    return layer;
}

at::Tensor reference(const PortableQuantizedLinear& layer, const at::Tensor& x) {
    at::Tensor y = quantizedMatmulReference(x, layer.weight, layer.scales, layer.biases, 64, 4);
    return layer.bias.defined() ? y + layer.bias : y;
}

void expectClose(const at::Tensor& actual, const at::Tensor& expected, const char* label) {
    ASSERT_EQ(actual.sizes(), expected.sizes()) << label;
    EXPECT_TRUE(at::allclose(actual.to(at::kFloat), expected.to(at::kFloat), 2e-2, 1e-1)) << label;
}

TEST(PortableQuantizedLinearRoutesTest, ForwardTakesTheFirstRouteThatApplies) {
    auto layer = tunedLayer();
    const at::Tensor two = at::randn({1, 2, 6144}).to(at::kBFloat16);
    const at::Tensor nine = at::randn({9, 6144}).to(at::kBFloat16);
    const at::Tensor twoExpected = reference(*layer, two);
    const at::Tensor nineExpected = reference(*layer, nine);
    struct Case {
        const char* label;
        bool accelerator;
        bool groupAffine;
        bool groupAffinePrefill;
        bool suppress;
        std::int64_t maximumRows;
        bool nineRows;
        at::ScalarType type;
        Route expected;
    };
    const Case cases[] = {
        {"host", false, false, false, false, 8, false, at::kBFloat16, Route::framework},
        {"tiled verification", true, false, false, false, 8, false, at::kBFloat16, Route::verificationTiled},
        {"suppressed", true, false, false, true, 8, false, at::kBFloat16, Route::smallBatch},
        {"float16", true, false, false, false, 8, false, at::kHalf, Route::framework},
        {"rows above the budget", true, false, false, false, 1, false, at::kBFloat16, Route::verification},
        {"9 rows, budget 8", true, false, false, false, 8, true, at::kBFloat16, Route::smallBatch},
        {"9 rows, budget 16", true, false, false, false, 16, true, at::kBFloat16, Route::verificationTiled},
        {"group-affine decode", true, true, false, false, 8, false, at::kBFloat16, Route::verificationTiled},
        {"group-affine prefill", true, true, true, false, 8, true, at::kBFloat16, Route::prefillTiled},
        {"group-affine prefill suppressed", true, true, true, true, 8, false, at::kBFloat16,
         Route::smallBatch},
    };
    for (const Case& c : cases) {
        std::optional<ScopedComputeDeviceCapabilities> device;
        if (c.accelerator) {
            device.emplace(m5());
        }
        Tiled::GroupAffineEnabledOverride groupAffine(c.groupAffine);
        Tiled::GroupAffinePrefillEnabledOverride groupAffinePrefill(c.groupAffinePrefill);
        QuantizedVerificationContext::SuppressM5Binding suppress(c.suppress);
        QuantizedVerificationContext::MaximumM5RowsBinding rows(c.maximumRows);
        const at::Tensor x = (c.nineRows ? nine : two).to(c.type);
        const auto routed = layer->forwardWithRoute(x);
        EXPECT_EQ(routed.route, c.expected) << c.label;
        expectClose(routed.output, c.nineRows ? nineExpected : twoExpected, c.label);
        EXPECT_EQ(layer->effectiveVerificationBackend(), c.suppress ? QuantizedVerificationBackend::reference
                                                                    : QuantizedVerificationBackend::m5Matrix);
    }
}

TEST(PortableQuantizedLinearRoutesTest, BiasedAndReferenceLayersTakeOnlyTheFrameworkProduct) {
    ScopedComputeDeviceCapabilities device(m5());
    const at::Tensor x = at::randn({2, 6144}).to(at::kBFloat16);
    auto biased = tunedLayer(true);
    const auto routed = biased->forwardWithRoute(x);
    EXPECT_EQ(routed.route, Route::biasedFramework);
    expectClose(routed.output, reference(*biased, x), "biased");

    auto plain = tunedLayer();
    plain->verificationBackend = QuantizedVerificationBackend::reference;
    EXPECT_EQ(plain->forwardWithRoute(x).route, Route::smallBatch);
    // The dense prefill mode applies to every eligible projection, with or without a tuned shape.
    const at::Tensor prompt = at::randn({512, 6144}).to(at::kBFloat16);
    QuantizedPrefillContext::ModeBinding mode(QuantizedPrefillMode::all);
    const auto prefill = plain->forwardWithRoute(prompt);
    EXPECT_EQ(prefill.route, Route::prefillContext);
    expectClose(prefill.output, reference(*plain, prompt), "prefill");
}

TEST(PortableQuantizedLinearRoutesTest, AGlobalScaleKeepsTheLayerOnThePlainProduct) {
    ScopedComputeDeviceCapabilities device(m5());
    QuantizedPrefillContext::ModeBinding mode(QuantizedPrefillMode::all);
    at::manual_seed(8);
    const at::Tensor prompt = at::randn({512, 128}).to(at::kBFloat16);
    const at::Tensor globalScale = at::tensor(3.0F);
    PortableQuantizedLinear nvfp4(at::randn({64, 128}), std::nullopt, 16, 4, QuantizationMode::nvfp4,
                                  globalScale);
    nvfp4.verificationBackend = QuantizedVerificationBackend::m5Matrix;
    const auto routed = nvfp4.forwardWithRoute(prompt);
    EXPECT_EQ(routed.route, Route::framework);
    EXPECT_TRUE(
        at::equal(routed.output, quantizedMatmulReference(prompt, nvfp4.weight, nvfp4.scales, std::nullopt,
                                                          16, 4, QuantizationMode::nvfp4, globalScale)));

    // Affine weights have no global scale: the dense prefill route would drop it, so the layer
    // refuses it instead.
    const QuantizedWeights affine = quantize(at::randn({64, 128}), 64, 4);
    PortableQuantizedLinear scaledAffine(affine.weight, std::nullopt, affine.scales, affine.biases, 64, 4,
                                         QuantizationMode::affine, globalScale);
    PortableQuantizedLinear plainAffine(affine.weight, std::nullopt, affine.scales, affine.biases);
    EXPECT_EQ(plainAffine.forwardWithRoute(prompt).route, Route::prefillContext);
    try {
        scaledAffine.forward(prompt);
        ADD_FAILURE() << "a global scale on affine weights passes";
    } catch (const QuantizationError& error) {
        EXPECT_EQ(error.errorCase(), QuantizationErrorCase::unsupportedMode) << error.what();
    }
}

TEST(PortableQuantizedLinearRoutesTest, TiledWeightsAreRebuiltWhenAnArrayIsReplacedOrTheLayoutChanges) {
    ScopedComputeDeviceCapabilities device(m5());
    auto layer = tunedLayer();
    Tiled::GroupAffineEnabledOverride tiled(false);
    const auto first = layer->preparedTiledWeights();
    ASSERT_TRUE(first);
    EXPECT_TRUE(layer->preparedTiledWeights()->codes.is_same(first->codes));

    layer->scales = layer->scales.clone();
    const auto rebuilt = layer->preparedTiledWeights();
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->codes.is_same(first->codes));
    EXPECT_TRUE(rebuilt->originalScales.is_same(layer->scales));

    Tiled::GroupAffineEnabledOverride groupAffine(true);
    EXPECT_TRUE(layer->preparedTiledWeights()->groupAffineLayout);
}

TEST(PortableQuantizedLinearRoutesTest, OneLayerServesTwoRequestsWithTheirOwnContexts) {
    ScopedComputeDeviceCapabilities device(m5());
    auto layer = tunedLayer();
    const at::Tensor x = at::randn({2, 6144}).to(at::kBFloat16);
    const at::Tensor expected = reference(*layer, x);
    const auto serve = [&](bool suppress, Route& route, at::Tensor& output) {
        Tiled::GroupAffineEnabledOverride groupAffine(false);
        QuantizedVerificationContext::SuppressM5Binding binding(suppress);
        for (int call = 0; call < 3; ++call) {
            auto routed = layer->forwardWithRoute(x);
            route = routed.route;
            output = routed.output;
        }
    };
    Route suppressedRoute = Route::prefillTiled;
    Route verifiedRoute = Route::prefillTiled;
    at::Tensor suppressedOutput;
    at::Tensor verifiedOutput;
    std::thread suppressed([&] { serve(true, suppressedRoute, suppressedOutput); });
    std::thread verified([&] { serve(false, verifiedRoute, verifiedOutput); });
    suppressed.join();
    verified.join();
    EXPECT_EQ(suppressedRoute, Route::smallBatch);
    EXPECT_EQ(verifiedRoute, Route::verificationTiled);
    expectClose(suppressedOutput, expected, "suppressed");
    expectClose(verifiedOutput, expected, "verified");
}

TEST(PortableQuantizedLinearRoutesTest, FusedSwiGLUOutputGateAndNativeExportsApplyOnlyToTheirShapes) {
    ScopedComputeDeviceCapabilities device(m5());
    Tiled::GroupAffineEnabledOverride groupAffine(true);
    Tiled::GroupAffinePrefillEnabledOverride groupAffinePrefill(true);
    const auto layerOf = [](std::int64_t n, std::int64_t k) {
        auto layer = std::make_unique<PortableQuantizedLinear>(at::zeros({n, k / 8}, at::kInt), std::nullopt,
                                                               at::zeros({n, k / 64}, at::kBFloat16),
                                                               at::zeros({n, k / 64}, at::kBFloat16));
        layer->verificationBackend = QuantizedVerificationBackend::m5Matrix;
        return layer;
    };
    auto gate = layerOf(14336, 5120);
    auto up = layerOf(14336, 5120);
    EXPECT_FALSE(
        PortableQuantizedLinear::fusedVerificationSwiGLU(at::zeros({2, 5120}, at::kBFloat16), *gate, *up));

    auto outputGate = layerOf(6144, 5120);
    outputGate->weight = at::randint(std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), {6144, 640}, at::kInt);
    outputGate->scales = (at::rand({6144, 80}) * 0.01).to(at::kBFloat16);
    outputGate->biases = (at::rand({6144, 80}) * -0.05).to(at::kBFloat16);
    EXPECT_TRUE(outputGate->supportsGroupAffineOutputGate());
    EXPECT_FALSE(outputGate->groupAffineOutputGate(at::zeros({17, 5120}, at::kBFloat16)));
    const at::Tensor x = at::randn({16, 5120}).to(at::kBFloat16);
    const auto gated = outputGate->groupAffineOutputGate(x);
    ASSERT_TRUE(gated);
    expectClose(*gated, reference(*outputGate, x), "output gate");
    EXPECT_TRUE(PortableQuantizedLinear::qualifiesForNativeSmallProjection(*outputGate));
    EXPECT_TRUE(PortableQuantizedLinear::qualifiesForNativeProjection(*outputGate));
    EXPECT_FALSE(PortableQuantizedLinear::qualifiesForNativeProjection(
        *outputGate, QuantizedVerificationBackend::reference));
    QuantizedVerificationContext::SuppressM5Binding suppress(true);
    EXPECT_FALSE(outputGate->supportsGroupAffineOutputGate());
    QuantizedLinear plainLayer(at::zeros({64, 64}, at::kInt), std::nullopt, at::zeros({64, 8}, at::kBFloat16),
                               at::zeros({64, 8}, at::kBFloat16));
    EXPECT_FALSE(PortableQuantizedLinear::qualifiesForNativeSmallProjection(plainLayer));
}

}  // namespace
}  // namespace zandrel
