#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tensor/AffineQuantization.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/GroupAffineArithmetic.hpp"
#include "tensor/MLXCUDAQuant.hpp"
#include "tensor/QuantizedPrefillContext.hpp"
#include "tensor/QuantizedVerificationBackend.hpp"
#include "tensor/QuantizedVerificationContext.hpp"
#include "tensor/QwenDFlashDefaults.hpp"

namespace zandrel {
namespace {

ComputeDeviceCapabilities gpu(bool apple10) {
    ComputeDeviceCapabilities device;
    device.defaultDeviceIsGPU = true;
    device.systemGPUAvailable = true;
    device.supportsApple10Family = apple10;
    device.osMajorVersion = 26;
    return device;
}

TEST(QuantizedRouteContextsTest, BindingsNestRestoreOnExceptionsAndStayOnTheirThread) {
    EXPECT_EQ(QuantizedPrefillContext::mode(), QuantizedPrefillMode::reference);
    EXPECT_FALSE(QuantizedVerificationContext::suppressM5());
    EXPECT_EQ(QuantizedVerificationContext::maximumM5Rows(), 8);
    EXPECT_FALSE(QwenDFlashDefaults::active());
    {
        QuantizedPrefillContext::ModeBinding outer(QuantizedPrefillMode::all);
        try {
            QuantizedPrefillContext::ModeBinding inner(QuantizedPrefillMode::gdnTensor);
            QuantizedVerificationContext::MaximumM5RowsBinding rows(16);
            EXPECT_EQ(QuantizedPrefillContext::mode(), QuantizedPrefillMode::gdnTensor);
            throw std::runtime_error("body failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(QuantizedPrefillContext::mode(), QuantizedPrefillMode::all);
        EXPECT_EQ(QuantizedVerificationContext::maximumM5Rows(), 8);
        QuantizedVerificationContext::SuppressM5Binding suppress(true);
        QuantizedPrefillMode seenElsewhere = QuantizedPrefillMode::all;
        bool suppressedElsewhere = true;
        std::thread other([&] {
            seenElsewhere = QuantizedPrefillContext::mode();
            suppressedElsewhere = QuantizedVerificationContext::suppressM5();
        });
        other.join();
        EXPECT_EQ(seenElsewhere, QuantizedPrefillMode::reference);
        EXPECT_FALSE(suppressedElsewhere);
    }
    EXPECT_EQ(QuantizedPrefillContext::mode(), QuantizedPrefillMode::reference);
}

TEST(QuantizedRouteContextsTest, PrefillModesRoundTripTheirRawValuesAndFlags) {
    struct Case {
        std::string_view name;
        QuantizedPrefillMode mode;
        bool lateGDN;
        bool materializes;
    };
    const Case cases[] = {
        {"reference", QuantizedPrefillMode::reference, false, false},
        {"all", QuantizedPrefillMode::all, false, true},
        {"gate-up", QuantizedPrefillMode::gateUp, false, true},
        {"packed-simd", QuantizedPrefillMode::packedSIMD, false, false},
        {"packed-tensor", QuantizedPrefillMode::packedTensor, false, false},
        {"gdn-tensor", QuantizedPrefillMode::gdnTensor, false, false},
        {"gdn-late-tensor", QuantizedPrefillMode::gdnLateTensor, true, false},
        {"gdn-repaired", QuantizedPrefillMode::gdnRepaired, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quantizedPrefillMode(c.name), c.mode) << c.name;
        EXPECT_EQ(quantizedPrefillModeName(c.mode), c.name);
        EXPECT_EQ(usesLateGDNTensor(c.mode), c.lateGDN) << c.name;
        EXPECT_EQ(materializesWeights(c.mode), c.materializes) << c.name;
    }
    EXPECT_FALSE(quantizedPrefillMode("gateUp"));
    EXPECT_EQ(quantizedVerificationBackend("m5Matrix"), QuantizedVerificationBackend::m5Matrix);
    EXPECT_FALSE(quantizedVerificationBackend("M5Matrix"));
}

TEST(QuantizedRouteContextsTest, OnlyTheM5BackendSplitsItsTunedShapes) {
    const std::pair<std::int64_t, std::int64_t> tuned[] = {{5120, 17408}, {17408, 5120}, {5120, 14336},
                                                           {5120, 16384}, {5120, 98624}, {5120, 248320},
                                                           {6144, 5120}};
    for (const auto& [k, n] : tuned) {
        EXPECT_EQ(matrixSplits(QuantizedVerificationBackend::m5Matrix, k, n), 1) << k << "→" << n;
        EXPECT_FALSE(matrixSplits(QuantizedVerificationBackend::reference, k, n));
    }
    EXPECT_FALSE(matrixSplits(QuantizedVerificationBackend::m5Matrix, 248320, 5120));
    EXPECT_FALSE(matrixSplits(QuantizedVerificationBackend::m5Matrix, 5120, 6144));

    EXPECT_FALSE(m5Supported());
    {
        ScopedComputeDeviceCapabilities device(gpu(true));
        EXPECT_TRUE(m5Supported());
    }
    ScopedComputeDeviceCapabilities older(gpu(false));
    EXPECT_FALSE(m5Supported());
}

TEST(QuantizedRouteContextsTest, FlagsFollowTheRequestDefaultsUnlessTheEnvironmentDecides) {
    const EnvironmentMap environment{{"WORD", "maybe"}, {"OFF", " OFF\n"}, {"ON", "Yes"}};
    const QwenDFlashDefaults::Flag unrecognised("WORD", environment);
    const QwenDFlashDefaults::Flag off("OFF", environment);
    const QwenDFlashDefaults::Flag on("ON", environment);
    const QwenDFlashDefaults::Flag unset("UNSET", environment);
    EXPECT_FALSE(unrecognised.configured);
    EXPECT_FALSE(unrecognised.enabled());
    EXPECT_FALSE(unset.enabled());
    EXPECT_TRUE(on.enabled());
    QwenDFlashDefaults::ActiveBinding active(true);
    EXPECT_TRUE(unrecognised.enabled());
    EXPECT_TRUE(unset.enabled());
    EXPECT_FALSE(off.enabled());
}

TEST(QuantizedRouteContextsTest, PrefillPlanFollowsModeShapeAndDevice) {
    using Engine = PackedAffineQ4Prefill::Engine;
    using Plan = QuantizedPrefillContext::Plan;
    const auto packed = [](Engine engine) { return Plan{QuantizedPrefillContext::Packed{engine}}; };
    // Only shapes and types are read, so the large arrays stay unwritten.
    const auto weight = [](std::int64_t n, std::int64_t k) { return at::empty({n, k / 8}, at::kInt); };
    const auto x = [](std::int64_t rows, std::int64_t k, at::ScalarType type = at::kBFloat16) {
        return at::empty({rows, k}, type);
    };
    const at::Tensor biases = at::empty({1}, at::kBFloat16);
    struct Case {
        const char* label;
        QuantizedPrefillMode mode;
        ComputeDeviceCapabilities device;
        at::Tensor x;
        at::Tensor weight;
        Plan expected;
    };
    const Case cases[] = {
        {"reference", QuantizedPrefillMode::reference, gpu(true), x(512, 128), weight(64, 128),
         std::monostate{}},
        {"host", QuantizedPrefillMode::all, ComputeDeviceCapabilities::host(), x(512, 128), weight(64, 128),
         std::monostate{}},
        {"float16", QuantizedPrefillMode::all, gpu(true), x(512, 128, at::kHalf), weight(64, 128),
         std::monostate{}},
        {"511 rows", QuantizedPrefillMode::all, gpu(true), x(511, 128), weight(64, 128), std::monostate{}},
        {"512 rows", QuantizedPrefillMode::all, gpu(true), x(512, 128), weight(64, 128),
         QuantizedPrefillContext::Dense{}},
        {"gate-up other", QuantizedPrefillMode::gateUp, gpu(true), x(512, 5120), weight(14336, 5120),
         std::monostate{}},
        {"gate-up", QuantizedPrefillMode::gateUp, gpu(true), x(512, 5120), weight(17408, 5120),
         QuantizedPrefillContext::Dense{}},
        {"simd 1023", QuantizedPrefillMode::packedSIMD, gpu(true), x(512, 128), weight(1023, 128),
         std::monostate{}},
        {"simd 1024", QuantizedPrefillMode::packedSIMD, gpu(true), x(512, 128), weight(1024, 128),
         packed(Engine::simd)},
        {"tensor", QuantizedPrefillMode::packedTensor, gpu(true), x(512, 128), weight(1024, 128),
         packed(Engine::tensor)},
        {"gdn other", QuantizedPrefillMode::gdnTensor, gpu(true), x(512, 5120), weight(17408, 5120),
         std::monostate{}},
        {"gdn tensor", QuantizedPrefillMode::gdnTensor, gpu(true), x(512, 5120), weight(16384, 5120),
         packed(Engine::wideTensor)},
        {"gdn late", QuantizedPrefillMode::gdnLateTensor, gpu(true), x(512, 5120), weight(16384, 5120),
         packed(Engine::simd)},
        {"gdn repaired M5", QuantizedPrefillMode::gdnRepaired, gpu(true), x(512, 5120), weight(16384, 5120),
         packed(Engine::repairedTensor)},
        {"gdn repaired older GPU", QuantizedPrefillMode::gdnRepaired, gpu(false), x(512, 5120),
         weight(16384, 5120), packed(Engine::simd)},
    };
    for (const Case& c : cases) {
        ScopedComputeDeviceCapabilities device(c.device);
        QuantizedPrefillContext::ModeBinding mode(c.mode);
        EXPECT_EQ(QuantizedPrefillContext::plan(c.x, c.weight, biases, 64, 4, QuantizationMode::affine),
                  c.expected)
            << c.label;
    }
    ScopedComputeDeviceCapabilities device(gpu(true));
    QuantizedPrefillContext::ModeBinding mode(QuantizedPrefillMode::all);
    EXPECT_EQ(QuantizedPrefillContext::plan(x(512, 128), weight(64, 128), std::nullopt, 64, 4,
                                            QuantizationMode::affine),
              Plan{std::monostate{}});
    EXPECT_EQ(
        QuantizedPrefillContext::plan(x(512, 128), weight(64, 128), biases, 32, 4, QuantizationMode::affine),
        Plan{std::monostate{}});
}

TEST(QuantizedRouteContextsTest, DenseAndPackedPrefillProductsGiveTheQuantizedProductOrNothing) {
    at::manual_seed(11);
    const QuantizedWeights packed = quantize(at::randn({1024, 128}).to(at::kBFloat16), 64, 4);
    const at::Tensor x = at::randn({2, 256, 128}).to(at::kBFloat16);
    ScopedComputeDeviceCapabilities device(gpu(true));
    {
        QuantizedPrefillContext::ModeBinding mode(QuantizedPrefillMode::all);
        const auto y = QuantizedPrefillContext::projection(x, packed.weight, packed.scales, packed.biases, 64,
                                                           4, QuantizationMode::affine);
        ASSERT_TRUE(y);
        const at::Tensor expected =
            quantizedMatmulReference(x, packed.weight, packed.scales, packed.biases, 64, 4).to(at::kFloat);
        EXPECT_EQ(y->scalar_type(), at::kBFloat16);
        // The dense weight is rounded once from float32 scales, the reference twice in bfloat16.
        EXPECT_LT(((y->to(at::kFloat) - expected).norm() / expected.norm()).item<float>(), 1e-2);
    }
    QuantizedPrefillContext::ModeBinding mode(QuantizedPrefillMode::packedSIMD);
    const auto y = QuantizedPrefillContext::projection(x, packed.weight, packed.scales, packed.biases, 64, 4,
                                                       QuantizationMode::affine);
    ASSERT_TRUE(y);
    const at::Tensor expected =
        quantizedMatmulReference(x, packed.weight, packed.scales, packed.biases, 64, 4).to(at::kFloat);
    EXPECT_EQ(y->sizes(), at::IntArrayRef({2, 256, 1024}));
    EXPECT_LT(((y->to(at::kFloat) - expected).norm() / expected.norm()).item<float>(), 1e-2);
    // The tensor engine needs M5 hardware; without it the layer falls through.
    ScopedComputeDeviceCapabilities withoutM5(gpu(false));
    QuantizedPrefillContext::ModeBinding tensor(QuantizedPrefillMode::packedTensor);
    EXPECT_FALSE(QuantizedPrefillContext::projection(x, packed.weight, packed.scales, packed.biases, 64, 4,
                                                     QuantizationMode::affine));
}

TEST(QuantizedRouteContextsTest, GroupAffineArithmeticsAgreeAndCompensationCarries) {
    EXPECT_EQ(groupAffineArithmetic(1), GroupAffineArithmetic::centered);
    EXPECT_FALSE(groupAffineArithmetic(3));
    EXPECT_FALSE(groupAffineArithmetic(-1));
    // One group of codes q against inputs: centered holds q − 8 and moves 8 × scale into the bias.
    const float scale = 0.25F;
    const float bias = -1.5F;
    const float sum = 10.0F;
    const float dot = 37.0F;
    const float dotCentered = dot - 8.0F * sum;
    GroupAffineAccumulator standard;
    GroupAffineAccumulator centered;
    GroupAffineAccumulator compensated;
    standard.add(GroupAffineArithmetic::standard, scale, bias, dot, sum);
    centered.add(GroupAffineArithmetic::centered, scale, bias, dotCentered, sum);
    compensated.add(GroupAffineArithmetic::compensated, scale, bias, dotCentered, sum);
    EXPECT_FLOAT_EQ(standard.value, scale * dot + bias * sum);
    EXPECT_FLOAT_EQ(centered.value, standard.value);
    EXPECT_FLOAT_EQ(compensated.value, standard.value);
    // A tiny term after a large one is lost by plain addition and kept by the correction.
    GroupAffineAccumulator plain;
    GroupAffineAccumulator kahan;
    for (const float term : {1.0e8F, 1.0F, 1.0F, 1.0F, 1.0F}) {
        plain.add(GroupAffineArithmetic::centered, 1.0F, -8.0F, term, 0.0F);
        kahan.add(GroupAffineArithmetic::compensated, 1.0F, -8.0F, term, 0.0F);
    }
    EXPECT_EQ(plain.value, 1.0e8F);
    EXPECT_EQ(static_cast<double>(kahan.value) - static_cast<double>(kahan.correction), 1.0e8 + 4.0);
    EXPECT_EQ(plain.correction, 0.0F);
}

TEST(QuantizedRouteContextsTest, CudaQuantModeParsesWordsLikeTheSwitches) {
    using Mode = MLXCUDAQuant::Mode;
    const std::pair<std::optional<std::string_view>, Mode> cases[] = {
        {std::nullopt, Mode::automatic},
        {"", Mode::automatic},
        {"auto", Mode::automatic},
        {"Automatic", Mode::automatic},
        {"1", Mode::native},
        {"TRUE", Mode::native},
        {"native", Mode::native},
        {" Dense\n", Mode::dense},
        {"off", Mode::dense},
        {"no", Mode::dense},
        {"fast", Mode::automatic},
    };
    for (const auto& [text, mode] : cases) {
        EXPECT_EQ(MLXCUDAQuant::parseMode(text), mode) << text.value_or("(absent)");
    }
}

}  // namespace
}  // namespace zandrel
