#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "tensor/AffineQuantization.hpp"
#include "tensor/GatherQuantizedMatmul.hpp"
#include "tensor/QuantizationError.hpp"
#include "tensor/kernels/AffineKernelPath.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kExperts = 5;
constexpr std::int64_t kOutputs = 24;
constexpr std::int64_t kInputs = 128;
constexpr std::int64_t kGroupSize = 64;
constexpr std::int64_t kBits = 4;

// Stacked expert weights [experts, outputs, inputs] as the expert layers store them.
struct Experts {
    QuantizedWeights packed = quantize(at::randn({kExperts, kOutputs, kInputs}), kGroupSize, kBits);

    at::Tensor gather(const at::Tensor& x, const std::optional<at::Tensor>& lhs,
                      const std::optional<at::Tensor>& rhs, bool sorted = false) const {
        return gatherQuantizedMatmul(x, packed.weight, packed.scales, packed.biases, lhs, rhs, true,
                                     kGroupSize, kBits, QuantizationMode::affine, sorted);
    }
    at::Tensor reference(const at::Tensor& x, const std::optional<at::Tensor>& lhs,
                         const std::optional<at::Tensor>& rhs) const {
        return gatherQuantizedMatmulReference(x, packed.weight, packed.scales, packed.biases, lhs, rhs, true,
                                              kGroupSize, kBits);
    }
    // One expert's product written out by hand.
    at::Tensor single(const at::Tensor& x, std::int64_t expert) const {
        const at::Tensor dense = dequantize(packed.weight[expert], packed.scales[expert],
                                            packed.biases[expert], kGroupSize, kBits);
        return at::matmul(x, dense.t());
    }
};

void expectClose(const at::Tensor& actual, const at::Tensor& expected) {
    ASSERT_EQ(actual.sizes(), expected.sizes());
    EXPECT_TRUE(at::allclose(actual, expected, 1e-4, 1e-3)) << (actual - expected).abs().max().item<float>();
}

TEST(GatherQuantizedMatmulTest, RoutedTokensMatchTheReferenceAndAnExplicitPerExpertLoopOnBothPaths) {
    at::manual_seed(21);
    const Experts experts;
    // Six tokens, two experts each, in the layout of the expert layers: x [tokens, 1, 1, inputs].
    const at::Tensor x = at::randn({6, 1, 1, kInputs});
    const at::Tensor rhs = at::tensor({0, 3, 4, 3, 1, 0, 3, 2, 0, 4, 3, 3}, at::kLong).reshape({6, 2});
    at::Tensor byHand = at::empty({6, 2, 1, kOutputs});
    for (std::int64_t token = 0; token < 6; ++token) {
        for (std::int64_t k = 0; k < 2; ++k) {
            byHand[token][k] = experts.single(x[token][0], rhs[token][k].item<std::int64_t>());
        }
    }
    expectClose(experts.reference(x, std::nullopt, rhs), byHand);
    for (const AffineKernelPath path : {AffineKernelPath::avx2, AffineKernelPath::portable}) {
        const ScopedAffineKernelPath forced(path);
        expectClose(experts.gather(x, std::nullopt, rhs), byHand);
    }
}

TEST(GatherQuantizedMatmulTest, SortedIndicesGiveTheSameProductsAsUnsortedOnes) {
    at::manual_seed(22);
    const Experts experts;
    // More rows per expert than the matrix-vector kernel takes, so runs go through the prefill path too.
    const at::Tensor x = at::randn({40, 1, kInputs});
    const at::Tensor sorted = std::get<0>(at::randint(kExperts, {40}, at::kLong).sort());
    const at::Tensor shuffle = at::randperm(40, at::kLong);
    const at::Tensor inOrder = experts.gather(x, std::nullopt, sorted, true);
    expectClose(inOrder, experts.reference(x, std::nullopt, sorted));
    expectClose(experts.gather(x.index_select(0, shuffle), std::nullopt, sorted.index_select(0, shuffle)),
                inOrder.index_select(0, shuffle));
}

TEST(GatherQuantizedMatmulTest, LeftIndicesPickInputsAndMissingIndicesCountTheBatchesInOrder) {
    at::manual_seed(23);
    const Experts experts;
    const at::Tensor x = at::randn({3, 2, kInputs});
    const at::Tensor lhs = at::tensor({2, 0, 2, 1}, at::kLong);
    const at::Tensor rhs = at::tensor({1, 1, 4, 0}, at::kInt);
    const at::Tensor picked = experts.gather(x, lhs, rhs);
    ASSERT_EQ(picked.sizes(), (at::IntArrayRef{4, 2, kOutputs}));
    for (std::int64_t i = 0; i < 4; ++i) {
        expectClose(picked[i], experts.single(x[lhs[i].item<std::int64_t>()], rhs[i].item<std::int64_t>()));
    }
    // Without indices, batch i of x meets expert i.
    const at::Tensor perExpert = at::randn({kExperts, 2, kInputs});
    const at::Tensor plain = experts.gather(perExpert, std::nullopt, std::nullopt);
    for (std::int64_t e = 0; e < kExperts; ++e) {
        expectClose(plain[e], experts.single(perExpert[e], e));
    }
    // An input without a batch broadcasts against every chosen expert.
    expectClose(experts.gather(x[0], std::nullopt, rhs)[3], experts.single(x[0], 0));
}

TEST(GatherQuantizedMatmulTest, UntransposedExpertsArePackedAlongTheOutputs) {
    at::manual_seed(24);
    // [experts, inputs, outputs] packed along the outputs: the product is x · dequantize(w).
    const QuantizedWeights packed = quantize(at::randn({3, kInputs, 64}), 32, 8);
    const at::Tensor x = at::randn({4, 1, kInputs});
    const at::Tensor rhs = at::tensor({2, 0, 2, 1}, at::kLong);
    const at::Tensor result = gatherQuantizedMatmul(x, packed.weight, packed.scales, packed.biases,
                                                    std::nullopt, rhs, false, 32, 8);
    for (std::int64_t i = 0; i < 4; ++i) {
        const std::int64_t e = rhs[i].item<std::int64_t>();
        expectClose(result[i], at::matmul(x[i], dequantize(packed.weight[e], packed.scales[e],
                                                           packed.biases[e], 32, 8)));
    }
}

TEST(GatherQuantizedMatmulTest, TheForcedDequantizedFallbackAgreesWithTheGatheredProduct) {
    at::manual_seed(25);
    const Experts experts;
    const at::Tensor x = at::randn({3, 1, 1, kInputs});
    const at::Tensor rhs = at::tensor({4, 1, 0, 0, 2, 4}, at::kLong).reshape({3, 2});
    const auto run = [&](bool forced) {
        return portableGatherQuantizedMM(x, experts.packed.weight, experts.packed.scales,
                                         experts.packed.biases, rhs, true, kGroupSize, kBits,
                                         QuantizationMode::affine, false, forced);
    };
    expectClose(run(true), run(false));
    expectClose(run(false), experts.reference(x, std::nullopt, rhs));
}

TEST(GatherQuantizedMatmulTest, BadIndicesAreRefused) {
    const Experts experts;
    const at::Tensor x = at::randn({2, 1, kInputs});
    struct Case {
        const char* name;
        std::optional<at::Tensor> lhs;
        std::optional<at::Tensor> rhs;
        QuantizationError::Case expected;
    };
    const Case cases[] = {
        {"expert past the end", std::nullopt, at::tensor({std::int64_t{0}, kExperts}, at::kLong),
         QuantizationError::Case::shapeMismatch},
        {"negative expert", std::nullopt, at::tensor({-1, 0}, at::kLong),
         QuantizationError::Case::shapeMismatch},
        {"input past the end", at::tensor({2, 0}, at::kLong), at::tensor({0, 1}, at::kLong),
         QuantizationError::Case::shapeMismatch},
        {"indices that do not broadcast", at::tensor({0, 1, 1}, at::kLong), at::tensor({0, 1}, at::kLong),
         QuantizationError::Case::shapeMismatch},
        {"floating indices", std::nullopt, at::tensor({0.0, 1.0}), QuantizationError::Case::unsupportedDType},
    };
    for (const Case& c : cases) {
        for (const bool useReference : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (useReference ? ", reference" : ", kernels"));
            try {
                useReference ? experts.reference(x, c.lhs, c.rhs) : experts.gather(x, c.lhs, c.rhs);
                ADD_FAILURE() << "accepted";
            } catch (const QuantizationError& error) {
                EXPECT_EQ(error.errorCase(), c.expected) << error.what();
            }
        }
    }
    EXPECT_THROW(portableGatherQuantizedMM(x, experts.packed.weight, experts.packed.scales,
                                           experts.packed.biases, at::tensor({kExperts}, at::kLong), true,
                                           kGroupSize, kBits, QuantizationMode::affine, false, true),
                 QuantizationError);
}

}  // namespace
}  // namespace zandrel
