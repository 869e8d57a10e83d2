#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedEnvironmentVariable.hpp"
#include "tensor/FusedAttentionPolicy.hpp"
#include "tensor/ScaledDotProductAttention.hpp"

namespace zandrel {
namespace {

enum class MaskCase { none, causal, booleanRows, booleanFull, additiveKeys };

struct AttentionCase {
    std::string name;
    std::int64_t batch, queryHeads, keyHeads, queryLength, keyLength, dimension, valueDimension;
    at::ScalarType dtype;
    MaskCase mask;
    bool sinks;
};

at::Tensor randomTensor(std::vector<std::int64_t> sizes, at::ScalarType dtype) {
    return at::randn(sizes, at::TensorOptions().dtype(at::kFloat)).to(dtype);
}

AttentionMask maskFor(const AttentionCase& c) {
    switch (c.mask) {
        case MaskCase::causal:
            return AttentionMask::causal();
        case MaskCase::booleanRows:  // one [Lq, Lk] pattern broadcast over batch and heads
            return AttentionMask::array(at::rand({c.queryLength, c.keyLength}) > 0.3);
        case MaskCase::booleanFull:
            return AttentionMask::array(at::rand({c.batch, c.queryHeads, c.queryLength, c.keyLength}) > 0.5);
        case MaskCase::additiveKeys:
            return AttentionMask::array(randomTensor({1, c.queryHeads, 1, c.keyLength}, c.dtype) * 2.0);
        case MaskCase::none:
            break;
    }
    return {};
}

class ScaledDotProductAttentionCaseTest : public ::testing::TestWithParam<AttentionCase> {};

TEST_P(ScaledDotProductAttentionCaseTest, KernelAgreesWithTheExplicitReference) {
    const AttentionCase& c = GetParam();
    at::manual_seed(7);
    const at::Tensor q = randomTensor({c.batch, c.queryHeads, c.queryLength, c.dimension}, c.dtype);
    const at::Tensor k = randomTensor({c.batch, c.keyHeads, c.keyLength, c.dimension}, c.dtype);
    const at::Tensor v = randomTensor({c.batch, c.keyHeads, c.keyLength, c.valueDimension}, c.dtype);
    const AttentionMask mask = maskFor(c);
    const std::optional<at::Tensor> sinks =
        c.sinks ? std::optional<at::Tensor>(randomTensor({c.queryHeads}, at::kFloat)) : std::nullopt;
    const float scale = 1.0f / std::sqrt(static_cast<float>(c.dimension));

    const at::Tensor kernel = scaledDotProductAttention(q, k, v, scale, mask, sinks);
    const at::Tensor reference = scaledDotProductAttentionReference(q, k, v, scale, mask, sinks);

    EXPECT_EQ(kernel.scalar_type(), c.dtype);
    EXPECT_EQ(kernel.sizes(), (at::IntArrayRef{c.batch, c.queryHeads, c.queryLength, c.valueDimension}));
    // The reference rounds scores and probabilities to half types where the kernel keeps float32.
    const double tolerance = c.dtype == at::kFloat ? 1e-5 : 3e-2;
    EXPECT_TRUE(at::allclose(kernel.to(at::kFloat), reference.to(at::kFloat), tolerance, tolerance))
        << (kernel.to(at::kFloat) - reference.to(at::kFloat)).abs().max().item<float>();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ScaledDotProductAttentionCaseTest,
    ::testing::Values(
        AttentionCase{"single_query", 1, 4, 4, 1, 300, 32, 32, at::kFloat, MaskCase::none, false},
        AttentionCase{"grouped_heads", 2, 6, 2, 37, 130, 16, 16, at::kFloat, MaskCase::none, false},
        AttentionCase{"value_width", 1, 2, 1, 70, 65, 16, 24, at::kFloat, MaskCase::none, false},
        AttentionCase{"causal_prefill", 1, 4, 2, 70, 70, 16, 16, at::kFloat, MaskCase::causal, false},
        AttentionCase{"causal_cached", 2, 4, 1, 33, 200, 16, 16, at::kFloat, MaskCase::causal, false},
        AttentionCase{"causal_more_queries", 1, 2, 2, 80, 20, 8, 8, at::kFloat, MaskCase::causal, false},
        AttentionCase{"bool_broadcast", 1, 4, 2, 40, 150, 16, 16, at::kFloat, MaskCase::booleanRows, false},
        AttentionCase{"bool_full", 2, 2, 2, 9, 100, 16, 16, at::kFloat, MaskCase::booleanFull, false},
        AttentionCase{"additive", 1, 4, 2, 20, 90, 16, 16, at::kFloat, MaskCase::additiveKeys, false},
        AttentionCase{"sinks", 1, 4, 2, 20, 90, 16, 16, at::kFloat, MaskCase::causal, true},
        AttentionCase{"bf16", 1, 8, 2, 50, 260, 64, 64, at::kBFloat16, MaskCase::none, false},
        AttentionCase{"bf16_causal_sinks", 1, 4, 2, 16, 130, 32, 32, at::kBFloat16, MaskCase::causal, true},
        AttentionCase{"bf16_additive", 1, 4, 4, 10, 70, 32, 32, at::kBFloat16, MaskCase::additiveKeys, false},
        AttentionCase{"f16_bool", 1, 2, 1, 12, 80, 32, 32, at::kHalf, MaskCase::booleanRows, false}),
    [](const ::testing::TestParamInfo<AttentionCase>& info) { return info.param.name; });

// Query i of Lq sees keys 0 ... i + (Lk − Lq): so it equals unmasked attention of that query alone
// over exactly those keys.
TEST(ScaledDotProductAttentionTest, CausalMaskAlignsTheLastQueryWithTheLastKey) {
    at::manual_seed(3);
    const std::int64_t queries = 5;
    const std::int64_t keys = 90;
    const at::Tensor q = at::randn({1, 2, queries, 16});
    const at::Tensor k = at::randn({1, 1, keys, 16});
    const at::Tensor v = at::randn({1, 1, keys, 16});
    const at::Tensor causal = scaledDotProductAttention(q, k, v, 0.25f, AttentionMask::causal());
    for (std::int64_t i = 0; i < queries; ++i) {
        const std::int64_t visible = i + keys - queries + 1;
        const at::Tensor alone = scaledDotProductAttention(q.slice(2, i, i + 1), k.slice(2, 0, visible),
                                                           v.slice(2, 0, visible), 0.25f);
        EXPECT_TRUE(at::allclose(causal.slice(2, i, i + 1), alone, 1e-5, 1e-5)) << "query " << i;
    }
}

TEST(ScaledDotProductAttentionTest, RowsThatHideEveryKey) {
    at::manual_seed(5);
    const at::Tensor q = at::randn({1, 2, 3, 8});
    const at::Tensor k = at::randn({1, 2, 100, 8});
    const at::Tensor v = at::randn({1, 2, 100, 8});
    at::Tensor keep = at::ones({3, 100}, at::kBool);
    keep[1].fill_(false);
    at::Tensor additive = at::zeros({3, 100});
    additive[1].fill_(-std::numeric_limits<float>::infinity());
    const at::Tensor uniform = v.mean(2);

    for (auto function : {&scaledDotProductAttention, &scaledDotProductAttentionReference}) {
        // A boolean mask hides keys behind the lowest finite score: the row averages every value.
        const at::Tensor hidden = function(q, k, v, 0.3f, AttentionMask::array(keep), std::nullopt);
        EXPECT_TRUE(at::allclose(hidden.select(2, 1), uniform, 1e-5, 1e-5));
        EXPECT_FALSE(hidden.isnan().any().item<bool>());
        // -inf everywhere leaves softmax nothing to normalise: NaN, as the framework gives.
        const at::Tensor minusInfinity =
            function(q, k, v, 0.3f, AttentionMask::array(additive), std::nullopt);
        EXPECT_TRUE(minusInfinity.select(2, 1).isnan().all().item<bool>());
        EXPECT_FALSE(minusInfinity.select(2, 0).isnan().any().item<bool>());
    }
}

TEST(ScaledDotProductAttentionTest, BFloat16InputsStayBFloat16AndNearFloat32) {
    at::manual_seed(11);
    const at::Tensor q = at::randn({1, 4, 33, 64}).to(at::kBFloat16);
    const at::Tensor k = at::randn({1, 2, 500, 64}).to(at::kBFloat16);
    const at::Tensor v = at::randn({1, 2, 500, 64}).to(at::kBFloat16);
    const at::Tensor output = scaledDotProductAttention(q, k, v, 0.125f, AttentionMask::causal());
    const at::Tensor wide = scaledDotProductAttention(q.to(at::kFloat), k.to(at::kFloat), v.to(at::kFloat),
                                                      0.125f, AttentionMask::causal());
    EXPECT_EQ(output.scalar_type(), at::kBFloat16);
    EXPECT_TRUE(at::allclose(output.to(at::kFloat), wide, 2e-2, 2e-2));
}

TEST(ScaledDotProductAttentionTest, RefusesInputsThatDoNotFit) {
    const at::Tensor q = at::zeros({1, 4, 3, 8});
    const at::Tensor k = at::zeros({1, 2, 5, 8});
    struct Refusal {
        std::string name;
        at::Tensor q, k, v;
        AttentionMask mask;
        std::optional<at::Tensor> sinks;
        AttentionErrorCase expected;
    };
    const std::vector<Refusal> refusals{
        {"three_dimensional", q[0], k, k, {}, std::nullopt, AttentionErrorCase::invalidShape},
        {"heads_not_grouped",
         q,
         at::zeros({1, 3, 5, 8}),
         at::zeros({1, 3, 5, 8}),
         {},
         std::nullopt,
         AttentionErrorCase::invalidShape},
        {"key_dimension", q, at::zeros({1, 2, 5, 6}), k, {}, std::nullopt, AttentionErrorCase::invalidShape},
        {"value_length", q, k, at::zeros({1, 2, 4, 8}), {}, std::nullopt, AttentionErrorCase::invalidShape},
        {"integers",
         q.to(at::kInt),
         k.to(at::kInt),
         k.to(at::kInt),
         {},
         std::nullopt,
         AttentionErrorCase::unsupportedDtype},
        {"mask_shape", q, k, k, AttentionMask::array(at::zeros({3, 4})), std::nullopt,
         AttentionErrorCase::invalidMask},
        {"mask_rank", q, k, k, AttentionMask::array(at::zeros({1, 1, 1, 3, 5})), std::nullopt,
         AttentionErrorCase::invalidMask},
        {"mask_wider_type", q.to(at::kBFloat16), k.to(at::kBFloat16), k.to(at::kBFloat16),
         AttentionMask::array(at::zeros({3, 5})), std::nullopt, AttentionErrorCase::invalidMask},
        {"sinks_per_kv_head", q, k, k, {}, at::zeros({2}), AttentionErrorCase::invalidSinks},
    };
    for (const Refusal& refusal : refusals) {
        for (auto function : {&scaledDotProductAttention, &scaledDotProductAttentionReference}) {
            try {
                function(refusal.q, refusal.k, refusal.v, 1.0f, refusal.mask, refusal.sinks);
                ADD_FAILURE() << refusal.name << " was accepted";
            } catch (const AttentionError& error) {
                EXPECT_EQ(error.errorCase(), refusal.expected) << refusal.name << ": " << error.what();
            }
        }
    }
}

TEST(FusedAttentionPolicyTest, SwitchReadsOffWordsAndKeepsTheKernelOtherwise) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {std::nullopt, true}, {"0", false}, {"off", false},  {" OFF\n", false}, {"false", false},
        {"1", true},          {"on", true}, {"maybe", true}, {"", true}};
    for (const auto& [value, expected] : cases) {
        EnvironmentMap environment{{"HOME", "/nowhere"}};
        if (value) {
            environment["ZANDREL_FUSED_SDPA"] = *value;
        }
        EXPECT_EQ(FusedAttentionPolicy::enabledIn(environment), expected) << value.value_or("(unset)");
    }
}

TEST(FusedAttentionPolicyTest, ProcessChoiceIsFixedAfterTheFirstRead) {
    const bool first = FusedAttentionPolicy::enabled();
    ScopedEnvironmentVariable flipped("ZANDREL_FUSED_SDPA", first ? "0" : "1");
    EXPECT_EQ(FusedAttentionPolicy::enabled(), first);
}

TEST(FusedAttentionPolicyTest, ExplicitFormulationComputesAttention) {
    at::manual_seed(13);
    for (const at::ScalarType dtype : {at::kFloat, at::kBFloat16}) {
        const at::Tensor q = at::randn({2, 3, 10, 16}).to(dtype);
        const at::Tensor k = at::randn({2, 3, 40, 16}).to(dtype);
        const at::Tensor v = at::randn({2, 3, 40, 16}).to(dtype);
        // A float32 mask is converted to the scores' type rather than refused.
        const at::Tensor mask = at::where(at::rand({10, 40}) > 0.2, 0.0, -1e9).to(at::kFloat);
        const at::Tensor maskInType = mask.to(dtype);
        const double tolerance = dtype == at::kFloat ? 1e-5 : 3e-2;

        const at::Tensor explicitOutput = explicitAttention(q, k, v, 0.25f, mask);
        const at::Tensor reference =
            scaledDotProductAttentionReference(q, k, v, 0.25f, AttentionMask::array(maskInType));
        EXPECT_EQ(explicitOutput.scalar_type(), dtype);
        EXPECT_TRUE(
            at::allclose(explicitOutput.to(at::kFloat), reference.to(at::kFloat), tolerance, tolerance));
        const at::Tensor byPolicy = attentionByPolicy(q, k, v, 0.25f, maskInType);
        EXPECT_TRUE(at::allclose(byPolicy.to(at::kFloat), reference.to(at::kFloat), tolerance, tolerance));
    }
}

}  // namespace
}  // namespace zandrel
