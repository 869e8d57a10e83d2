#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "tensor/DFlash2CandidateSelector.hpp"
#include "tensor/DFlash2GroupedDynamicCausalConv.hpp"
#include "tensor/DFlash2TreeProposal.hpp"
#include "tensor/ModuleTree.hpp"
#include "tensor/RandomState.hpp"

namespace zandrel {
namespace {

// out[b, t, c] = Σ_k (base[k][c] + dynamic[b, t, k, c / groupSize]) · hidden[b, t − k, c], one term at a
// time.
at::Tensor naiveConvolution(const at::Tensor& hidden, const at::Tensor& dynamic, const at::Tensor& base,
                            std::int64_t groupSize) {
    const at::Tensor hiddenValues = hidden.to(at::kDouble);
    const at::Tensor dynamicValues = dynamic.to(at::kDouble);
    const at::Tensor baseValues = base.to(at::kDouble);
    const auto h = hiddenValues.accessor<double, 3>();
    const auto d = dynamicValues.accessor<double, 4>();
    const auto w = baseValues.accessor<double, 2>();
    at::Tensor out = at::zeros(hidden.sizes(), at::kDouble);
    auto o = out.accessor<double, 3>();
    for (std::int64_t b = 0; b < hidden.size(0); ++b) {
        for (std::int64_t t = 0; t < hidden.size(1); ++t) {
            for (std::int64_t c = 0; c < hidden.size(2); ++c) {
                for (std::int64_t k = 0; k < base.size(0) && k <= t; ++k) {
                    o[b][t][c] += (w[k][c] + d[b][t][k][c / groupSize]) * h[b][t - k][c];
                }
            }
        }
    }
    return out;
}

TEST(DFlash2ConvolutionTest, EachPositionMixesItselfAndEarlierPositionsOnly) {
    struct Case {
        std::int64_t batch, length, hiddenSize, taps, groupSize;
    };
    at::manual_seed(1);
    // A single tap, fewer positions than taps, and the ordinary case.
    for (const Case& c :
         {Case{1, 3, 6, 1, 3}, Case{1, 2, 4, 3, 2}, Case{2, 5, 8, 3, 4}, Case{1, 2, 4, 5, 4}}) {
        const at::Tensor hidden = at::randn({c.batch, c.length, c.hiddenSize});
        const at::Tensor dynamic = at::randn({c.batch, c.length, c.taps, c.hiddenSize / c.groupSize});
        const at::Tensor base = at::randn({c.taps, c.hiddenSize});
        const at::Tensor out = dflash2GroupedDynamicConvolution(hidden, dynamic, base, c.groupSize);
        ASSERT_EQ(out.sizes(), hidden.sizes());
        EXPECT_TRUE(at::allclose(out.to(at::kDouble), naiveConvolution(hidden, dynamic, base, c.groupSize),
                                 1e-5, 1e-5))
            << c.length << " positions, " << c.taps << " taps";

        at::Tensor changedLast = hidden.clone();
        changedLast.select(1, c.length - 1).add_(10.0);
        const at::Tensor again = dflash2GroupedDynamicConvolution(changedLast, dynamic, base, c.groupSize);
        EXPECT_TRUE(at::equal(again.slice(1, 0, c.length - 1), out.slice(1, 0, c.length - 1)));
    }

    const at::Tensor hidden = at::randn({1, 3, 4}, at::kBFloat16);
    EXPECT_EQ(
        dflash2GroupedDynamicConvolution(hidden, at::zeros({1, 3, 2, 2}, at::kBFloat16), at::ones({2, 4}), 2)
            .scalar_type(),
        at::kBFloat16);
}

TEST(DFlash2ConvolutionTest, PreparePredictsBothKernelsFromTheSubLayerInput) {
    constexpr std::int64_t hiddenSize = 4;
    constexpr std::int64_t taps = 3;
    constexpr std::int64_t groupSize = 2;
    DFlash2GroupedDynamicCausalConv convolution(hiddenSize, taps, groupSize);
    const FlatParameters names = treeFlatten(parameters(convolution));
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0].first, "base_kernel");
    EXPECT_EQ(names[1].first, "kernel_projection.weight");
    EXPECT_EQ(convolution.baseKernel.sizes(), (std::vector<std::int64_t>{2, taps, hiddenSize}));
    EXPECT_TRUE(at::equal(convolution.baseKernel, at::zeros({2, taps, hiddenSize})));
    EXPECT_EQ(convolution.kernelProjection->shape(), std::make_pair(taps * 2 * 2, hiddenSize));

    {
        const at::NoGradGuard noGradients;
        // On an input of ones, projection output i is i: its layout reads straight off the kernels.
        convolution.kernelProjection->weight.copy_(
            at::arange(taps * 2 * 2, at::kFloat).unsqueeze(1).expand({taps * 2 * 2, hiddenSize}) /
            hiddenSize);
        convolution.baseKernel.copy_(at::randn({2, taps, hiddenSize}));
    }
    const at::Tensor x = at::ones({1, 2, hiddenSize});
    const DFlash2GroupedDynamicCausalConv::Prepared prepared = convolution.prepare(x);
    const at::Tensor layout =
        at::arange(taps * 2 * 2, at::kFloat).view({2, taps, 2}).expand({1, 2, 2, taps, 2});
    ASSERT_EQ(prepared.dynamic.sizes(), (std::vector<std::int64_t>{1, 2, taps, 2}));
    EXPECT_TRUE(at::allclose(prepared.dynamic, layout.select(2, 1)));
    EXPECT_TRUE(at::allclose(
        prepared.hidden.to(at::kDouble),
        naiveConvolution(x, layout.select(2, 0), convolution.baseKernel[0].detach(), groupSize)));

    const at::Tensor y = at::randn({1, 2, hiddenSize});
    EXPECT_TRUE(at::allclose(
        convolution.finish(y, prepared.dynamic).to(at::kDouble),
        naiveConvolution(y, prepared.dynamic, convolution.baseKernel[1].detach(), groupSize), 1e-5, 1e-5));
    EXPECT_TRUE(convolution.convolutionWeights().base.is_same(convolution.baseKernel));
}

// A selector over 4 tokens with one-dimensional hidden states and rank 1, so that the transition
// of predecessor p to candidate c at hidden h is predecessors[p] · h · successors[c].
std::unique_ptr<DFlash2CandidateSelector> rankOneSelector(const std::vector<float>& predecessors,
                                                          const std::vector<float>& successors,
                                                          std::int64_t topK) {
    auto selector = std::make_unique<DFlash2CandidateSelector>(4, 1, 1, topK);
    const at::NoGradGuard noGradients;
    selector->hiddenProjection->weight.fill_(1.0);
    selector->predecessorCodebook->weight.copy_(at::tensor(predecessors).view({4, 1}));
    selector->successorCodebook->weight.copy_(at::tensor(successors).view({4, 1}));
    return selector;
}

TEST(DFlash2SelectorTest, GreedyChainsFollowTheTransitionFromTheChosenPredecessor) {
    const auto selector = rankOneSelector({1.0F, 1.0F, -1.0F, 0.0F}, {0.0F, 0.0F, 1.0F, 0.0F}, 2);
    const at::Tensor hidden = at::ones({2, 2, 1});
    const at::Tensor logits = at::tensor({0.0F, 5.0F, 4.5F, 0.0F}).expand({2, 2, 4});
    RandomState random(3);
    for (const float temperature : {0.0F, -1.0F}) {
        const DFlash2Selection selection =
            selector->select(hidden, logits, at::tensor({0, 3}), temperature, random);
        // Anchor 0 lifts token 2 over token 1, whose own predecessor weight then lifts token 1 back.
        EXPECT_TRUE(at::equal(selection.tokens, at::tensor({2, 1, 1, 2}, at::kInt).view({2, 2})))
            << selection.tokens;
        ASSERT_EQ(selection.candidateTokenIds.sizes(), (std::vector<std::int64_t>{2, 2, 2}));
        EXPECT_TRUE(at::equal(std::get<0>(selection.candidateTokenIds.sort(-1)),
                              at::tensor({1, 2}, at::kInt).expand({2, 2, 2})));
        EXPECT_FALSE(selection.candidateProbabilities.has_value());
    }
    EXPECT_EQ(random.key(), RandomState(3).key());
}

TEST(DFlash2SelectorTest, SampledChainsReturnTheirDistributionsAndReplayFromTheSeed) {
    at::manual_seed(5);
    DFlash2CandidateSelector selector(16, 8, 4, 3);
    for (const std::int64_t batch : {1, 3}) {
        const at::Tensor hidden = at::randn({batch, 4, 8});
        const at::Tensor logits = at::randn({batch, 4, 16});
        const at::Tensor anchors = at::randint(16, {batch}, at::kInt);
        RandomState first(9);
        RandomState second(9);
        const DFlash2Selection selection = selector.select(hidden, logits, anchors, 0.7F, first);
        ASSERT_TRUE(selection.candidateProbabilities.has_value());
        const at::Tensor& probabilities = *selection.candidateProbabilities;
        ASSERT_EQ(probabilities.sizes(), (std::vector<std::int64_t>{batch, 4, 3}));
        EXPECT_TRUE(at::allclose(probabilities.sum(-1), at::ones({batch, 4})));
        EXPECT_TRUE(
            at::all((selection.candidateTokenIds == selection.tokens.unsqueeze(-1)).any(-1)).item<bool>());
        EXPECT_TRUE(
            at::equal(selector.select(hidden, logits, anchors, 0.7F, second).tokens, selection.tokens));
        RandomState advanced(9);
        for (int position = 0; position < 4; ++position) {
            advanced.next();
        }
        EXPECT_EQ(first.key(), advanced.key()) << "one key per sampled position";
    }
}

TEST(DFlash2SelectorTest, TreesGrowBestFirstFromTheTopCandidatesLogProbabilities) {
    // No transitions: each depth's log-probabilities are the softmax of its two best logits.
    const auto selector = rankOneSelector({0.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F, 0.0F}, 2);
    const at::Tensor logits = at::log(at::tensor({0.0F, 0.25F, 0.0F, 0.75F, 0.6F, 0.0F, 0.4F, 0.0F}))
                                  .clamp_min(-30.0F)
                                  .view({1, 2, 4});
    const at::Tensor hidden = at::ones({1, 2, 1});
    const DFlash2TreeProposal proposal = selector->tree(hidden, logits, 1, 3);
    EXPECT_EQ(proposal.tokens, (std::vector<std::int64_t>{1, 3, 0, 2}));
    EXPECT_EQ(proposal.parents, (std::vector<std::int64_t>{-1, 0, 1, 1}));
    const std::vector<double> expected{0.0, std::log(0.75), std::log(0.75 * 0.6), std::log(0.75 * 0.4)};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(proposal.logProbabilities[i], expected[i], 1e-5) << i;
    }
    EXPECT_TRUE(proposal.copyRows.empty());

    const DFlash2TreeProposal mapped =
        selector->tree(hidden, logits, 1, 3, DFlash2TreeCalibration::reference(), at::tensor({2, 3, 0, 1}));
    EXPECT_EQ(mapped.tokens, (std::vector<std::int64_t>{1, 1, 2, 0}));
    EXPECT_EQ(mapped.logProbabilities, proposal.logProbabilities);
}

TEST(DFlash2SelectorTest, CalibrationWeighsEdgesAndFlattensScores) {
    // Predecessor 3 (the anchor) pushes token 0 up by 2 at every hidden value of 1.
    const auto selector = rankOneSelector({0.0F, 0.0F, 0.0F, 1.0F}, {2.0F, 0.0F, 0.0F, 0.0F}, 2);
    const at::Tensor logits = at::tensor({1.0F, 0.5F, -9.0F, -9.0F}).view({1, 1, 4});
    const at::Tensor hidden = at::ones({1, 1, 1});
    const auto depthZero = [&](DFlash2TreeCalibration calibration) {
        return selector->tree(hidden, logits, 3, 2, calibration).logProbabilities;
    };
    const auto logSoftmax = [](double a, double b) { return a - std::log(std::exp(a) + std::exp(b)); };
    const std::vector<double> reference = depthZero(DFlash2TreeCalibration::reference());
    EXPECT_NEAR(reference[1], logSoftmax(3.0, 0.5), 1e-6);
    EXPECT_NEAR(reference[2], logSoftmax(0.5, 3.0), 1e-6);
    const std::vector<double> calibrated = depthZero(DFlash2TreeCalibration::candidate());
    EXPECT_NEAR(calibrated[1], logSoftmax((2.0 * 0.6 + 1.0) / 1.5, 0.5 / 1.5), 1e-6);
    EXPECT_NEAR(calibrated[2], logSoftmax(0.5 / 1.5, (2.0 * 0.6 + 1.0) / 1.5), 1e-6);
}

TEST(DFlash2TreeBuildTest, GrowsWithinTheBudgetAndBreaksTiesByParentThenToken) {
    const float half = std::log(0.5F);
    struct Case {
        const char* name;
        std::vector<std::int32_t> candidates;
        std::vector<float> scores;
        std::int64_t depths, k, budget;
        DFlash2TreeProposal expected;
    };
    const std::vector<Case> cases = {
        {"budget one keeps the best first candidate",
         {4, 6, 8, 9},
         {-2, -1, -2, -1, -0.5F, -0.1F, -0.1F, -0.5F},
         2,
         2,
         1,
         {{7, 6}, {-1, 0}, {0.0, -1.0}}},
        {"one depth has no children",
         {4, 6},
         {-0.5F, -1.0F, -0.5F, -1.0F},
         1,
         2,
         5,
         {{7, 4, 6}, {-1, 0, 0}, {0.0, -0.5, -1.0}}},
        {"no depth leaves the root alone", {}, {}, 0, 2, 3, {{7}, {-1}, {0.0}}},
        {"equal scores take the smaller token first",
         {20, 10},
         {half, half, half, half},
         1,
         2,
         1,
         {{7, 10}, {-1, 0}, {0.0, half}}},
        // Both first candidates tie; then token 40 under node 1 ties with token 30 under node 2.
        {"equal scores take the smaller parent before the smaller token",
         {1, 2, 30, 40},
         {half, half, half, half, -3.0F, -0.1F, -0.1F, -3.0F},
         2,
         2,
         3,
         {{7, 1, 2, 40}, {-1, 0, 0, 1}, {0.0, half, half, half - 0.1F}}},
    };
    for (const Case& c : cases) {
        const DFlash2TreeProposal proposal =
            DFlash2CandidateSelector::buildTree(7, c.candidates, c.scores, c.depths, c.k, c.budget);
        EXPECT_EQ(proposal.tokens, c.expected.tokens) << c.name;
        EXPECT_EQ(proposal.parents, c.expected.parents) << c.name;
        ASSERT_EQ(proposal.logProbabilities.size(), c.expected.logProbabilities.size()) << c.name;
        for (std::size_t i = 0; i < proposal.logProbabilities.size(); ++i) {
            EXPECT_NEAR(proposal.logProbabilities[i], c.expected.logProbabilities[i], 1e-6) << c.name;
        }
    }
}

TEST(DFlash2TreeProposalTest, PrefixesKeepTheFirstChosenNodesAndTheirCopyRows) {
    const DFlash2TreeProposal tree{{7, 1, 2, 3, 4}, {-1, 0, 1, 0, 2}, {0.0, -0.1, -0.2, -0.3, -0.4}, {1, 3}};
    EXPECT_EQ(tree.prefix(0), (DFlash2TreeProposal{{7}, {-1}, {0.0}, {}}));
    EXPECT_EQ(tree.prefix(2), (DFlash2TreeProposal{{7, 1, 2}, {-1, 0, 1}, {0.0, -0.1, -0.2}, {1}}));
    EXPECT_EQ(tree.prefix(4), tree);
}

TEST(DFlash2TreeProposalTest, MergingACopiedPathRaisesItsEdgesAndReordersTheTree) {
    const double copied = std::log(0.75);
    // Root 0 with children a = 1 (−0.1) and b = 2 (−2.0); a's child c = 3 (−0.3 in total).
    const DFlash2TreeProposal tree{{100, 1, 2, 3}, {-1, 0, 0, 1}, {0.0, -0.1, -2.0, -0.3}, {}};
    const DFlash2TreeProposal merged = tree.mergingCopy({2, 9}, 3, 0.75);
    EXPECT_EQ(merged.tokens, (std::vector<std::int64_t>{100, 1, 2, 3}));
    EXPECT_EQ(merged.parents, (std::vector<std::int64_t>{-1, 0, 0, 1}));
    EXPECT_EQ(merged.copyRows, (std::set<std::int64_t>{2}));
    EXPECT_NEAR(merged.logProbabilities[2], copied, 1e-12);
    EXPECT_NEAR(merged.logProbabilities[3], -0.3, 1e-12);

    // With room for it, the new token hangs under b with the copied edge.
    const DFlash2TreeProposal roomy = tree.mergingCopy({2, 9}, 15);
    EXPECT_EQ(roomy.tokens, (std::vector<std::int64_t>{100, 1, 2, 3, 9}));
    EXPECT_EQ(roomy.parents, (std::vector<std::int64_t>{-1, 0, 0, 1, 2}));
    EXPECT_EQ(roomy.copyRows, (std::set<std::int64_t>{2, 4}));
    EXPECT_NEAR(roomy.logProbabilities[4], 2 * copied, 1e-12);

    // A path that is already the best branch with likelier edges changes nothing.
    const DFlash2TreeProposal ordered{{100, 1, 3, 2}, {-1, 0, 1, 0}, {0.0, -0.1, -0.3, -2.0}, {}};
    EXPECT_EQ(ordered.mergingCopy({1, 3}, 3), ordered);

    // No path: the tree re-ordered best-first, cut, and its surviving copy rows renumbered.
    const DFlash2TreeProposal unordered{{100, 5, 6, 7}, {-1, 0, 0, 2}, {0.0, -2.0, -0.1, -0.2}, {1, 3}};
    const DFlash2TreeProposal reordered = unordered.mergingCopy({}, 2);
    EXPECT_EQ(reordered, (DFlash2TreeProposal{{100, 6, 7}, {-1, 0, 1}, {0.0, -0.1, -0.2}, {2}}));
}

TEST(DFlash2PreconditionDeathTest, BrokenCallerContractsStopTheProcess) {
    // ATen's worker threads make a plain fork unsafe.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const DFlash2TreeProposal tree{{7, 1}, {-1, 0}, {0.0, -0.1}, {}};
    EXPECT_DEATH(tree.prefix(2), "fewer nodes");
    EXPECT_DEATH(tree.mergingCopy({1}, 3, 1.0), "strictly between");
    EXPECT_DEATH((DFlash2TreeProposal{{7, 1}, {-1, 1}, {0.0, 0.0}, {}}.mergingCopy({1}, 3)), "precede");
    EXPECT_DEATH(DFlash2CandidateSelector::buildTree(7, {1, 2}, {0.0F}, 1, 2, 3), "T × k × k");
    EXPECT_DEATH(
        dflash2GroupedDynamicConvolution(at::zeros({1, 1, 2}), at::zeros({1, 1, 1, 1}), at::zeros({1, 2}), 0),
        "group size");
    const auto selector = rankOneSelector({0, 0, 0, 0}, {0, 0, 0, 0}, 2);
    EXPECT_DEATH(selector->tree(at::ones({2, 1, 1}), at::zeros({2, 1, 4}), 0, 3), "batch of one");
    EXPECT_DEATH(selector->tree(at::ones({1, 1, 1}), at::zeros({1, 1, 2}, at::kInt), at::zeros({1, 1, 2}),
                                std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1, 3),
                 "32-bit");
}

}  // namespace
}  // namespace zandrel
