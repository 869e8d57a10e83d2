#include <ATen/ATen.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/DynamicSparseAttention.hpp"
#include "tensor/DynamicSparseAttentionPolicy.hpp"
#include "tensor/ScaledDotProductAttention.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kBlock = 64;

ComputeDeviceCapabilities gpuDevice() {
    ComputeDeviceCapabilities capabilities;
    capabilities.defaultDeviceIsGPU = true;
    capabilities.systemGPUAvailable = true;
    return capabilities;
}

// Float32 values that bfloat16 holds exactly, so the kernel's own rounding of its operands
// changes nothing and results can be compared tightly.
at::Tensor tokens(std::int64_t heads, std::int64_t length, at::ScalarType dtype = at::kFloat) {
    return at::randn({1, heads, length, 128}).to(at::kBFloat16).to(dtype);
}

// One query block's routed attention written out: exact keys score as themselves; every other
// block is one logit for its centroid key plus log(token count), carrying its mean value.
at::Tensor routedReference(const at::Tensor& q, const at::Tensor& k, const at::Tensor& v, std::int64_t head,
                           std::int64_t firstQuery, std::int64_t rows, const std::set<std::int64_t>& exact,
                           float scale) {
    const std::int64_t length = k.size(2);
    std::vector<at::Tensor> logitParts;
    std::vector<at::Tensor> valueParts;
    const at::Tensor queries = q[0][head].slice(0, firstQuery, firstQuery + rows).to(at::kFloat);
    for (std::int64_t block = 0; block * kBlock < length; ++block) {
        const at::Tensor keys = k[0][head].slice(0, block * kBlock, (block + 1) * kBlock).to(at::kFloat);
        const at::Tensor values = v[0][head].slice(0, block * kBlock, (block + 1) * kBlock).to(at::kFloat);
        if (exact.count(block) != 0) {
            logitParts.push_back(at::matmul(queries, keys.t()) * scale);
            valueParts.push_back(values);
            continue;
        }
        const double count = static_cast<double>(keys.size(0));
        const at::Tensor centroid = keys.mean(0, true).to(at::kBFloat16).to(at::kFloat);
        const at::Tensor valueSum = values.sum(0, true).to(at::kBFloat16).to(at::kFloat);
        logitParts.push_back(at::matmul(queries, centroid.t()) * scale + std::log(count));
        valueParts.push_back(valueSum / count);
    }
    return at::matmul(at::softmax(at::cat(logitParts, 1), 1), at::cat(valueParts, 0));
}

TEST(DynamicSparseAttentionPolicyTest, SparseOnlyInTheMiddleStepsOfLaterLayersOfLongSequences) {
    const DynamicSparseAttentionPolicy policy;
    struct Call {
        std::int64_t step, steps, layer, length, prefix;
        bool sparse;
    };
    const std::vector<Call> calls{
        {1, 10, 2, 12000, 0, false},    {2, 10, 2, 12000, 0, true},      {8, 10, 2, 12000, 0, true},
        {9, 10, 2, 12000, 0, false},    {2, 10, 1, 12000, 0, false},     {2, 10, 2, 11999, 0, false},
        {5, 10, 2, 12000, 11999, true}, {5, 10, 2, 12000, 12000, false}, {5, 10, 2, 12000, -1, false},
        {0, 0, 2, 12000, 0, false},     {10, 10, 2, 12000, 0, false},    {-1, 10, 2, 12000, 0, false},
    };
    for (const Call& call : calls) {
        const auto request = policy.request(call.step, call.steps, call.layer, call.length, call.prefix);
        EXPECT_EQ(request.has_value(), call.sparse) << "step " << call.step << " layer " << call.layer
                                                    << " length " << call.length << " prefix " << call.prefix;
        if (request) {
            EXPECT_EQ(*request, (DynamicSparseAttentionRequest{call.prefix, 1.0f}));
        }
    }
    // A fraction of 0.3 over 10 steps keeps steps 0 to 2 dense.
    const DynamicSparseAttentionPolicy later(0.75f, 100, 0.3f, 0, 0);
    EXPECT_FALSE(later.request(2, 10, 0, 100, 0));
    EXPECT_EQ(later.request(9, 10, 0, 100, 4), (DynamicSparseAttentionRequest{4, 0.75f}));

    EXPECT_THROW(DynamicSparseAttentionPolicy(-0.1f), std::invalid_argument);
    EXPECT_THROW(DynamicSparseAttentionPolicy(1.0f, 0), std::invalid_argument);
    EXPECT_THROW(DynamicSparseAttentionPolicy(1.0f, 10, 1.5f), std::invalid_argument);
    EXPECT_THROW(DynamicSparseAttentionPolicy(1.0f, 10, 0.2f, -1), std::invalid_argument);
}

TEST(DynamicSparseAttentionTest, UnsupportedInputsLeaveDenseAttentionToTheCaller) {
    at::manual_seed(1);
    const at::Tensor x = tokens(2, 130);
    const DynamicSparseAttentionRequest request{0, 1.0f};
    const at::Tensor routes = at::zeros({1, 2, 3, 3}, at::kByte);
    // The host's default device is not a GPU: nothing, whatever the inputs.
    EXPECT_FALSE(DynamicSparseAttention::call(x, x, x, request, 0.1f, 1024, 4));
    EXPECT_FALSE(DynamicSparseAttention::denseRouteGate(x, x, x, 0, 0.1f));
    EXPECT_FALSE(DynamicSparseAttention::sparseOutputForTesting(x, x, x, routes, 0, 64, 0, 0.1f));

    const ScopedComputeDeviceCapabilities gpu(gpuDevice());
    const std::vector<std::pair<std::string, std::vector<at::Tensor>>> refused{
        {"float16", {x.to(at::kHalf), x, x}},
        {"batch_of_two", {at::cat({x, x}), at::cat({x, x}), at::cat({x, x})}},
        {"head_dimension_64", {x.slice(3, 0, 64), x.slice(3, 0, 64), x.slice(3, 0, 64)}},
        {"shapes_differ", {x, x.slice(2, 0, 129), x}},
    };
    for (const auto& [name, qkv] : refused) {
        EXPECT_FALSE(DynamicSparseAttention::call(qkv[0], qkv[1], qkv[2], request, 0.1f, 1024, 4)) << name;
        EXPECT_FALSE(DynamicSparseAttention::denseRouteGate(qkv[0], qkv[1], qkv[2], 0, 0.1f)) << name;
    }
    EXPECT_FALSE(DynamicSparseAttention::call(x, x, x, {130, 1.0f}, 0.1f, 1024, 4));
    // A sample start that rounds up to the end of the sequence leaves nothing to sample.
    EXPECT_FALSE(DynamicSparseAttention::denseRouteGate(x, x, x, 129, 0.1f));
}

TEST(DynamicSparseAttentionTest, OutOfContractArgumentsAreProgrammingErrors) {
    const at::Tensor x = tokens(1, 70);
    EXPECT_THROW(DynamicSparseAttention::call(x, x, x, {0, 1.0f}, 0.1f, 0, 4), std::invalid_argument);
    EXPECT_THROW(DynamicSparseAttention::call(x, x, x, {0, 1.0f}, 0.1f, 64, 0), std::invalid_argument);
    EXPECT_THROW(DynamicSparseAttention::call(x, x, x, {0, -1.0f}, 0.1f, 64, 4), std::invalid_argument);
    EXPECT_THROW(DynamicSparseAttention::denseRouteGate(x, x, x, 0, 0.1f, 0.0f), std::invalid_argument);
    EXPECT_THROW(DynamicSparseAttention::makeRoutePlan(x, x, x, 70, 1.0f, 0.1f), std::invalid_argument);
    EXPECT_THROW(DynamicSparseAttention::makeRoutePlan(x, x, x, 0, -1.0f, 0.1f), std::invalid_argument);
    const ScopedComputeDeviceCapabilities gpu(gpuDevice());
    const at::Tensor routes = at::zeros({1, 1, 2, 2}, at::kByte);
    EXPECT_THROW(DynamicSparseAttention::sparseOutputForTesting(x, x, x, routes, 32, 8, 0, 0.1f),
                 std::invalid_argument);
    EXPECT_THROW(DynamicSparseAttention::sparseOutputForTesting(x, x, x, routes, 64, 7, 0, 0.1f),
                 std::invalid_argument);
}

TEST(DynamicSparseAttentionTest, RoutesBlocksThatStandOutOfTheirRow) {
    // One query centroid along the first axis; key centroids along it at 1, 2, 3, 4: mean 2.5,
    // deviation √1.25 ≈ 1.118.
    at::Tensor queryCentroids = at::zeros({1, 1, 1, 128});
    queryCentroids[0][0][0][0] = 1.0f;
    at::Tensor keyCentroids = at::zeros({1, 1, 4, 128});
    for (int block = 0; block < 4; ++block) {
        keyCentroids[0][0][block][0] = static_cast<float>(block + 1);
    }
    struct Threshold {
        float deviations;
        std::vector<std::uint8_t> routes;
    };
    for (const Threshold& t :
         {Threshold{0.0f, {0, 0, 1, 1}}, Threshold{1.0f, {0, 0, 0, 1}}, Threshold{1000.0f, {0, 0, 0, 0}}}) {
        const at::Tensor routes =
            DynamicSparseAttention::routesForTesting(queryCentroids, keyCentroids, t.deviations);
        ASSERT_EQ(routes.scalar_type(), at::kByte);
        const at::Tensor expected = at::tensor(std::vector<std::int64_t>(t.routes.begin(), t.routes.end()))
                                        .to(at::kByte)
                                        .reshape({1, 1, 1, 4});
        EXPECT_TRUE(at::equal(routes, expected)) << "threshold " << t.deviations;
    }
}

TEST(DynamicSparseAttentionTest, RoutePlanSummarisesAShortLastBlockByItsOwnTokens) {
    at::manual_seed(2);
    const at::Tensor q = tokens(2, 200);
    const at::Tensor k = tokens(2, 200);
    const at::Tensor v = tokens(2, 200);
    const auto plan = DynamicSparseAttention::makeRoutePlan(q, k, v, 130, 1.0f, 0.1f);
    EXPECT_EQ(plan.keyBlockCount, 4);
    EXPECT_EQ(plan.firstQueryBlock, 2);
    EXPECT_EQ(plan.routes.sizes(), (at::IntArrayRef{1, 2, 2, 4}));
    EXPECT_EQ(plan.keyCentroids.scalar_type(), at::kBFloat16);
    const at::Tensor lastKeys = k.slice(2, 192, 200);
    EXPECT_TRUE(at::allclose(plan.keyCentroids.select(2, 3).to(at::kFloat), lastKeys.mean(2), 1e-2, 1e-2));
    EXPECT_TRUE(
        at::allclose(plan.valueSums.select(2, 3).to(at::kFloat), v.slice(2, 192, 200).sum(2), 2e-2, 2e-2));
}

TEST(DynamicSparseAttentionTest, RoutedKernelAttendsExactlyWhereRoutedNeighbouringOrPrefixed) {
    at::manual_seed(4);
    const std::int64_t length = 200;  // four key blocks, the last of 8 tokens
    const at::Tensor q = tokens(2, length);
    const at::Tensor k = tokens(2, length);
    const at::Tensor v = tokens(2, length);
    const float scale = 0.09f;
    struct Case {
        std::string name;
        std::int64_t queryStart, queryCount, prefix;
        std::vector<std::vector<std::int64_t>> routedPerRow;
        std::vector<std::set<std::int64_t>> exactPerBlock;
    };
    const std::vector<Case> cases{
        {"neighbours_only", 0, 64, 0, {{}}, {{0, 1}}},
        {"routed_short_block", 0, 64, 0, {{3}}, {{0, 1, 3}}},
        {"two_blocks", 128, 72, 0, {{}, {}}, {{1, 2, 3}, {2, 3}}},
        {"prefix_block", 128, 72, 10, {{}, {}}, {{0, 1, 2, 3}, {0, 2, 3}}},
    };
    const ScopedComputeDeviceCapabilities gpu(gpuDevice());
    for (const Case& c : cases) {
        at::Tensor routes = at::zeros({1, 2, static_cast<std::int64_t>(c.routedPerRow.size()), 4}, at::kByte);
        for (std::size_t row = 0; row < c.routedPerRow.size(); ++row) {
            for (const std::int64_t block : c.routedPerRow[row]) {
                routes.select(2, static_cast<std::int64_t>(row)).select(2, block).fill_(1);
            }
        }
        const auto output = DynamicSparseAttention::sparseOutputForTesting(q, k, v, routes, c.queryStart,
                                                                           c.queryCount, c.prefix, scale);
        ASSERT_TRUE(output) << c.name;
        ASSERT_EQ(output->sizes(), (at::IntArrayRef{1, 2, c.queryCount, 128})) << c.name;
        for (std::int64_t head = 0; head < 2; ++head) {
            for (std::size_t block = 0; block < c.exactPerBlock.size(); ++block) {
                const std::int64_t local = static_cast<std::int64_t>(block) * kBlock;
                const std::int64_t rows = std::min(kBlock, c.queryCount - local);
                const at::Tensor expected =
                    routedReference(q, k, v, head, c.queryStart + local, rows, c.exactPerBlock[block], scale);
                EXPECT_TRUE(
                    at::allclose((*output)[0][head].slice(0, local, local + rows), expected, 1e-4, 1e-4))
                    << c.name << " head " << head << " block " << block;
            }
        }
    }
}

TEST(DynamicSparseAttentionTest, PrefixQueriesAreDenseAndPrefixKeysAlwaysExact) {
    at::manual_seed(6);
    const at::Tensor q = tokens(2, 320);
    const at::Tensor k = tokens(2, 320);
    const at::Tensor v = tokens(2, 320);
    const float scale = 0.09f;
    const ScopedComputeDeviceCapabilities gpu(gpuDevice());
    // A threshold no block reaches: only neighbouring and prefix blocks are exact.
    const auto output = DynamicSparseAttention::call(q, k, v, {100, 1e6f}, scale, 1024, 4);
    ASSERT_TRUE(output);
    const at::Tensor dense = scaledDotProductAttention(q, k, v, scale);
    EXPECT_TRUE(at::equal(output->slice(2, 0, 128), dense.slice(2, 0, 128)));
    // Query block 2 reaches blocks 0 and 1 through the prefix; block 3 sees every block; block 4
    // has only block 2 approximated.
    const std::vector<std::set<std::int64_t>> exact{{0, 1, 2, 3}, {0, 1, 2, 3, 4}, {0, 1, 3, 4}};
    for (std::int64_t head = 0; head < 2; ++head) {
        for (std::int64_t block = 2; block < 5; ++block) {
            const at::Tensor expected = routedReference(q, k, v, head, block * kBlock, kBlock,
                                                        exact[static_cast<std::size_t>(block - 2)], scale);
            EXPECT_TRUE(at::allclose((*output)[0][head].slice(0, block * kBlock, (block + 1) * kBlock),
                                     expected, 1e-4, 1e-4))
                << "head " << head << " block " << block;
        }
    }
    // A prefix that rounds up to the whole sequence leaves plain dense attention.
    const auto allPrefix = DynamicSparseAttention::call(q, k, v, {257, 1.0f}, scale, 1024, 4);
    ASSERT_TRUE(allPrefix);
    EXPECT_TRUE(at::equal(*allPrefix, dense));
}

TEST(DynamicSparseAttentionTest, GateWithEveryRouteAgreesWithDenseAttention) {
    at::manual_seed(8);
    const ScopedComputeDeviceCapabilities gpu(gpuDevice());
    for (const at::ScalarType dtype : {at::kFloat, at::kBFloat16}) {
        const at::Tensor q = tokens(2, 200, dtype);
        const at::Tensor k = tokens(2, 200, dtype);
        const at::Tensor v = tokens(2, 200, dtype);
        for (const std::int64_t queryStart : {0, 130}) {
            const auto gate = DynamicSparseAttention::denseRouteGate(q, k, v, queryStart, 0.09f, 0.015f, 8);
            ASSERT_TRUE(gate);
            EXPECT_TRUE(gate->passed)
                << "max relative " << gate->maximumRelativeError << ", L2 " << gate->relativeL2Error;
            EXPECT_LE(gate->maximumAbsoluteError, 0.02f);
            EXPECT_LE(gate->meanAbsoluteError, gate->maximumAbsoluteError);
        }
    }
}

TEST(DynamicSparseAttentionTest, LongSequencesChunkWithoutChangingTheResult) {
    at::manual_seed(10);
    const std::int64_t length = 16384 + 100;
    const at::Tensor q = tokens(1, length);
    const at::Tensor k = tokens(1, length);
    const at::Tensor v = tokens(1, length);
    const ScopedComputeDeviceCapabilities gpu(gpuDevice());
    // A limit of 1024 still cuts 16384-query chunks: two here, against one for a large limit.
    const auto chunked = DynamicSparseAttention::call(q, k, v, {0, 2.0f}, 0.09f, 1024, 1);
    const auto whole = DynamicSparseAttention::call(q, k, v, {0, 2.0f}, 0.09f, 1 << 20, 4);
    ASSERT_TRUE(chunked && whole);
    EXPECT_EQ(chunked->sizes(), (at::IntArrayRef{1, 1, length, 128}));
    EXPECT_TRUE(at::equal(*chunked, *whole));
}

}  // namespace
}  // namespace zandrel
