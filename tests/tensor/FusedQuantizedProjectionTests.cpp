#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/FusedQuantizedProjection.hpp"
#include "tensor/M5NativeError.hpp"
#include "tensor/NativeDeviceFakes.hpp"
#include "tensor/ResidualQuantizedLinear.hpp"

namespace zandrel {
namespace {

struct LayerShape {
    std::int64_t outputs = 64;
    std::int64_t inputs = 128;
    std::int64_t bits = 4;
    std::int64_t groupSize = 64;
    bool perGroupBiases = true;
    bool additiveBias = false;
};

std::unique_ptr<PortableQuantizedLinear> layerOf(
    const LayerShape& shape, QuantizedVerificationBackend backend = QuantizedVerificationBackend::reference) {
    const QuantizedWeights packed = quantize(
        (at::randn({shape.outputs, shape.inputs}) * 0.05).to(at::kBFloat16), shape.groupSize, shape.bits);
    auto layer = std::make_unique<PortableQuantizedLinear>(
        packed.weight,
        shape.additiveBias ? std::optional<at::Tensor>(at::zeros({shape.outputs}, at::kBFloat16))
                           : std::nullopt,
        packed.scales, shape.perGroupBiases ? std::optional<at::Tensor>(packed.biases) : std::nullopt,
        shape.groupSize, shape.bits);
    layer->verificationBackend = backend;
    return layer;
}

TEST(FusedQuantizedProjectionTest, ListsThatDoNotStackGiveNothing) {
    at::manual_seed(11);
    const auto plain = layerOf({});
    const auto other = layerOf({});
    const auto biased = layerOf({.additiveBias = true});
    const auto eightBit = layerOf({.bits = 8});
    const auto smallGroups = layerOf({.groupSize = 32});
    const auto wider = layerOf({.inputs = 256});
    const auto noBiases = layerOf({.perGroupBiases = false});
    const auto accelerated = layerOf({}, QuantizedVerificationBackend::m5Matrix);
    ResidualQuantizedLinear residual(other->weight, std::nullopt, other->scales, other->biases, 64, 4,
                                     QuantizationMode::affine, std::nullopt, std::nullopt);
    const std::vector<std::pair<const char*, std::vector<Linear*>>> cases = {
        {"absent entry", {plain.get(), nullptr}},        {"single entry", {plain.get()}},
        {"additive bias", {plain.get(), biased.get()}},  {"subclass", {plain.get(), &residual}},
        {"bits", {plain.get(), eightBit.get()}},         {"group size", {plain.get(), smallGroups.get()}},
        {"packed width", {plain.get(), wider.get()}},    {"biases mixed", {plain.get(), noBiases.get()}},
        {"back ends", {plain.get(), accelerated.get()}},
    };
    for (const auto& [name, layers] : cases) {
        EXPECT_EQ(FusedQuantizedProjection::fuse(layers), nullptr) << name;
    }

    const auto alsoNoBiases = layerOf({.perGroupBiases = false});
    const auto withoutBiases = FusedQuantizedProjection::fuse({noBiases.get(), alsoNoBiases.get()});
    ASSERT_NE(withoutBiases, nullptr);
    EXPECT_FALSE(withoutBiases->projection().hasBiases());

    QuantizedLinear framework(other->weight, std::nullopt, other->scales, other->biases);
    EXPECT_NE(FusedQuantizedProjection::fuse({plain.get(), &framework}), nullptr);

    // nvfp4 layers stack, but not with a global scale: each belongs to its own weight.
    const auto nvfp4 = [](const std::optional<at::Tensor>& globalScale) {
        return std::make_unique<PortableQuantizedLinear>(at::randn({64, 128}), std::nullopt, 16, 4,
                                                         QuantizationMode::nvfp4, globalScale);
    };
    const auto unscaled = nvfp4(std::nullopt);
    const auto alsoUnscaled = nvfp4(std::nullopt);
    const auto scaled = nvfp4(at::tensor(6.0F));
    const auto alsoScaled = nvfp4(at::tensor(6.0F));
    EXPECT_NE(FusedQuantizedProjection::fuse({unscaled.get(), alsoUnscaled.get()}), nullptr);
    EXPECT_EQ(FusedQuantizedProjection::fuse({scaled.get(), alsoScaled.get()}), nullptr);
    EXPECT_EQ(FusedQuantizedProjection::fuse({unscaled.get(), scaled.get()}), nullptr);
}

TEST(FusedQuantizedProjectionTest, SplitsGiveEachSourcesOutputAndMatchingFollowsIdentityAndBackEnd) {
    at::manual_seed(12);
    const auto query = layerOf({.outputs = 2048});
    const auto key = layerOf({.outputs = 512});
    const auto value = layerOf({.outputs = 512});
    const std::vector<Linear*> sources{query.get(), key.get(), value.get()};
    const auto fused = FusedQuantizedProjection::fuse(sources);
    ASSERT_NE(fused, nullptr);
    EXPECT_EQ(fused->splitIndices(), (std::vector<std::int64_t>{2048, 2560}));
    EXPECT_EQ(fused->sourceBackend(), QuantizedVerificationBackend::reference);

    // Each split meets the portable product of its source's own packed arrays, so rows stacked in
    // the wrong place or with another layer's scales show.
    const at::Tensor x = at::randn({2, 3, 128}).to(at::kBFloat16);
    const std::vector<at::Tensor> outputs = fused->callSplit(x);
    ASSERT_EQ(outputs.size(), 3U);
    std::vector<at::Tensor> expected;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& source = static_cast<const QuantizedLinear&>(*sources[i]);
        expected.push_back(
            quantizedMatmulReference(x, source.weight, source.scales, source.biases, 64, 4).to(at::kFloat));
        EXPECT_EQ(outputs[i].sizes(), expected[i].sizes());
        EXPECT_TRUE(at::allclose(outputs[i].to(at::kFloat), expected[i], 1e-2, 1e-2)) << i;
    }
    EXPECT_TRUE(at::allclose(fused->callFused(x).to(at::kFloat), at::cat(expected, -1), 1e-2, 1e-2));

    EXPECT_TRUE(fused->matches(sources));
    EXPECT_FALSE(fused->matches({key.get(), query.get(), value.get()}));
    EXPECT_FALSE(fused->matches({query.get(), key.get()}));
    value->verificationBackend = QuantizedVerificationBackend::m5Matrix;
    EXPECT_FALSE(fused->matches(sources));
}

TEST(FusedQuantizedProjectionTest, NativePackingTakesOnlyQualifyingFusedLayers) {
    at::manual_seed(13);
    fakes::HostDevice device;
    const auto gate = layerOf({.outputs = 64, .inputs = 512});
    const auto up = layerOf({.outputs = 64, .inputs = 512});
    const auto fused = FusedQuantizedProjection::fuse({gate.get(), up.get()});
    ASSERT_NE(fused, nullptr);
    const auto serial = fused->nativeSerialWeights(device);
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->outputSize, 128);
    EXPECT_EQ(serial->inputSize, 512);
    EXPECT_EQ(serial->codes.shape(), (std::vector<std::int64_t>{128, 64}));
    // Under the reference back end the fused layer has no native projection.
    EXPECT_FALSE(fused->nativeWeights(device));

    const auto eightGate = layerOf({.outputs = 64, .inputs = 512, .bits = 8});
    const auto eightUp = layerOf({.outputs = 64, .inputs = 512, .bits = 8});
    const auto eightBit = FusedQuantizedProjection::fuse({eightGate.get(), eightUp.get()});
    ASSERT_NE(eightBit, nullptr);
    EXPECT_FALSE(eightBit->nativeSerialWeights(device));

    ComputeDeviceCapabilities m5;
    m5.defaultDeviceIsGPU = true;
    m5.systemGPUAvailable = true;
    m5.supportsApple10Family = true;
    m5.osMajorVersion = 26;
    const ScopedComputeDeviceCapabilities scoped(m5);
    M5TiledAffineQ4::GroupAffineEnabledOverride groupAffine(true);
    const auto fastGate = layerOf({.outputs = 64, .inputs = 512}, QuantizedVerificationBackend::m5Matrix);
    const auto fastUp = layerOf({.outputs = 64, .inputs = 512}, QuantizedVerificationBackend::m5Matrix);
    const auto accelerated = FusedQuantizedProjection::fuse({fastGate.get(), fastUp.get()});
    ASSERT_NE(accelerated, nullptr);
    const auto packed = accelerated->nativeWeights(device);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->outputSize(), 128);
    EXPECT_EQ(packed->inputSize(), 512);
    EXPECT_TRUE(packed->owner.groupAffineLayout);
    EXPECT_EQ(packed->codes.shape(), (std::vector<std::int64_t>{4, 8, 64, 4}));
    device.refuse = true;
    try {
        accelerated->nativeWeights(device);
        ADD_FAILURE() << "a refused view passes through";
    } catch (const M5NativeError& error) {
        EXPECT_EQ(error.errorCase(), M5NativeErrorCase::bufferView);
    }
}

}  // namespace
}  // namespace zandrel
