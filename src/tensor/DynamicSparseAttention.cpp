#include "tensor/DynamicSparseAttention.hpp"

#include <ATen/ATen.h>
#include <ATen/Parallel.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/ScaledDotProductAttention.hpp"
#include "tensor/attention/OnlineSoftmax.hpp"

namespace zandrel {
namespace {

using Sparse = DynamicSparseAttention;
constexpr std::int64_t kBlock = Sparse::blockSize;
constexpr std::int64_t kDimension = Sparse::headDimension;
// Query chunks are never shorter than this, whatever the caller's limit, so that a small limit
// does not multiply the per-chunk overhead.
constexpr std::int64_t kMinimumChunk = 16384;
// Keeps a row's deviation above zero when all its affinities are equal.
constexpr float kRoutingEpsilon = 1e-6f;

std::int64_t blockCount(std::int64_t tokens) {
    return (tokens + kBlock - 1) / kBlock;
}
std::int64_t roundUpToBlock(std::int64_t tokens) {
    return blockCount(tokens) * kBlock;
}

void requireContract(bool condition, const char* message) {
    if (!condition) {
        throw std::invalid_argument(std::string("DynamicSparseAttention: ") + message);
    }
}

bool supports(const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values,
              std::int64_t prefixTokenCount) {
    if (!currentComputeDeviceCapabilities().defaultDeviceIsGPU) {
        return false;
    }
    for (const at::Tensor* tensor : {&queries, &keys, &values}) {
        const at::ScalarType type = tensor->scalar_type();
        if (type != at::kFloat && type != at::kBFloat16) {
            return false;
        }
    }
    if (queries.dim() != 4 || queries.sizes() != keys.sizes() || queries.sizes() != values.sizes()) {
        return false;
    }
    return queries.size(0) == 1 && queries.size(3) == kDimension && prefixTokenCount >= 0 &&
           prefixTokenCount < queries.size(2);
}

at::ScalarType outputType(const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values) {
    const bool anyFloat = queries.scalar_type() == at::kFloat || keys.scalar_type() == at::kFloat ||
                          values.scalar_type() == at::kFloat;
    return anyFloat ? at::kFloat : at::kBFloat16;
}

struct Summaries {
    at::Tensor queryCentroids;
    at::Tensor keyCentroids;
    at::Tensor valueSums;
};

// Per block of 64 tokens (fewer in the last), the float32 sum over its tokens of x [1, H, L, 128].
at::Tensor blockSums(const at::Tensor& x) {
    const std::int64_t tokens = x.size(2);
    const std::int64_t blocks = blockCount(tokens);
    const at::Tensor padded = at::constant_pad_nd(x.to(at::kFloat), {0, 0, 0, blocks * kBlock - tokens}, 0.0);
    return padded.reshape({x.size(0), x.size(1), blocks, kBlock, x.size(3)}).sum(3);
}

Summaries summarize(const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values) {
    const std::int64_t tokens = queries.size(2);
    const at::Tensor blockTokens =
        at::clamp_max(tokens - at::arange(0, tokens, kBlock, queries.options().dtype(at::kFloat)),
                      static_cast<double>(kBlock))
            .reshape({1, 1, -1, 1});
    return Summaries{(blockSums(queries) / blockTokens).to(at::kBFloat16),
                     (blockSums(keys) / blockTokens).to(at::kBFloat16), blockSums(values).to(at::kBFloat16)};
}

at::Tensor routeMask(const at::Tensor& queryCentroids, const at::Tensor& keyCentroids, float threshold,
                     float scale) {
    const at::ScalarType productType =
        at::promote_types(queryCentroids.scalar_type(), keyCentroids.scalar_type());
    const at::Tensor affinity =
        at::matmul(queryCentroids.to(at::kFloat), keyCentroids.to(at::kFloat).transpose(-1, -2))
            .to(productType)
            .to(at::kFloat) *
        static_cast<double>(scale);
    const at::Tensor mean = affinity.mean(-1, true);
    const at::Tensor variance = (affinity - mean).square().mean(-1, true);
    const at::Tensor deviation = at::sqrt(variance + static_cast<double>(kRoutingEpsilon));
    return (affinity > mean + static_cast<double>(threshold) * deviation).to(at::kByte);
}

// What the routed kernel reads, all as contiguous float32; queries, keys and values are first
// rounded to bfloat16 because the kernel computes its tile products on bfloat16 operands.
struct RoutedInputs {
    at::Tensor queries;
    at::Tensor keys;
    at::Tensor values;
    at::Tensor keyCentroids;
    at::Tensor valueSums;
    at::Tensor routes;
    std::int64_t queryStart = 0;
    std::int64_t queryCount = 0;
    std::int64_t prefixTokens = 0;
    std::int64_t firstQueryBlock = 0;
    float scale = 1.0f;
};

at::Tensor asKernelOperand(const at::Tensor& tensor) {
    return tensor.to(at::kBFloat16).to(at::kFloat).contiguous();
}

// One query block of one head: exact attention over its routed, neighbouring and prefix key blocks,
// then every other key block as block-size copies of its centroid key carrying its mean value.
class RoutedBlockWorker {
public:
    explicit RoutedBlockWorker(const RoutedInputs& inputs)
        : inputs_(inputs),
          tokens_(inputs.queries.size(2)),
          keyBlocks_(blockCount(tokens_)),
          queryTile_(kBlock * kDimension),
          keyTile_(kDimension * attention::kKeyTile),
          scores_(kBlock * attention::kKeyTile),
          gatheredKeys_(attention::kKeyTile * kDimension),
          gatheredValues_(attention::kKeyTile * kDimension),
          multiplicities_(attention::kKeyTile),
          softmax_(kBlock, kDimension) {}

    void run(std::int64_t head, std::int64_t localBlock, float* output) {
        const std::int64_t firstQuery = inputs_.queryStart + localBlock * kBlock;
        const std::int64_t rows = std::min(kBlock, inputs_.queryStart + inputs_.queryCount - firstQuery);
        const std::int64_t queryBlock = firstQuery / kBlock;
        const float* queries = inputs_.queries.data_ptr<float>() + (head * tokens_ + firstQuery) * kDimension;
        for (std::int64_t index = 0; index < rows * kDimension; ++index) {
            queryTile_[index] = queries[index] * inputs_.scale;
        }
        softmax_.reset(rows, std::nullopt);
        const std::uint8_t* routeRow =
            inputs_.routes.data_ptr<std::uint8_t>() +
            (head * inputs_.routes.size(2) + queryBlock - inputs_.firstQueryBlock) * keyBlocks_;
        std::vector<std::int64_t> skipped;
        for (std::int64_t block = 0; block < keyBlocks_; ++block) {
            const bool exact = routeRow[block] != 0 || std::abs(queryBlock - block) <= 1 ||
                               block * kBlock < inputs_.prefixTokens;
            if (exact) {
                absorbExactBlock(head, block, rows);
            } else {
                skipped.push_back(block);
            }
        }
        for (std::size_t first = 0; first < skipped.size(); first += attention::kKeyTile) {
            const std::size_t count = std::min<std::size_t>(attention::kKeyTile, skipped.size() - first);
            absorbProxies(head, {skipped.data() + first, count}, rows);
        }
        for (std::int64_t r = 0; r < rows; ++r) {
            softmax_.finish(r, output + r * kDimension);
        }
    }

private:
    void absorbExactBlock(std::int64_t head, std::int64_t block, std::int64_t rows) {
        const std::int64_t width = std::min(kBlock, tokens_ - block * kBlock);
        const std::int64_t offset = (head * tokens_ + block * kBlock) * kDimension;
        attention::transposeKeyTile(inputs_.keys.data_ptr<float>() + offset, width, kDimension,
                                    keyTile_.data());
        attention::scoreTile(queryTile_.data(), rows, kDimension, keyTile_.data(), scores_.data());
        softmax_.absorb(scores_.data(), width, inputs_.values.data_ptr<float>() + offset, nullptr);
    }

    void absorbProxies(std::int64_t head, std::span<const std::int64_t> blocks, std::int64_t rows) {
        const float* centroids = inputs_.keyCentroids.data_ptr<float>() + head * keyBlocks_ * kDimension;
        const float* sums = inputs_.valueSums.data_ptr<float>() + head * keyBlocks_ * kDimension;
        for (std::size_t index = 0; index < blocks.size(); ++index) {
            const std::int64_t block = blocks[index];
            std::copy_n(centroids + block * kDimension, kDimension,
                        gatheredKeys_.data() + index * kDimension);
            std::copy_n(sums + block * kDimension, kDimension, gatheredValues_.data() + index * kDimension);
            multiplicities_[index] = static_cast<float>(std::min(kBlock, tokens_ - block * kBlock));
        }
        const auto width = static_cast<std::int64_t>(blocks.size());
        attention::transposeKeyTile(gatheredKeys_.data(), width, kDimension, keyTile_.data());
        attention::scoreTile(queryTile_.data(), rows, kDimension, keyTile_.data(), scores_.data());
        // The softmax weighs each proxy by its multiplicity, so the value it carries is the
        // block's mean: count × (sum / count) puts back the block's value sum.
        for (std::int64_t index = 0; index < width; ++index) {
            float* row = gatheredValues_.data() + index * kDimension;
            const float inverse = 1.0f / multiplicities_[index];
            for (std::int64_t d = 0; d < kDimension; ++d) {
                row[d] *= inverse;
            }
        }
        softmax_.absorb(scores_.data(), width, gatheredValues_.data(), multiplicities_.data());
    }

    const RoutedInputs& inputs_;
    std::int64_t tokens_;
    std::int64_t keyBlocks_;
    std::vector<float> queryTile_;
    std::vector<float> keyTile_;
    std::vector<float> scores_;
    std::vector<float> gatheredKeys_;
    std::vector<float> gatheredValues_;
    std::vector<float> multiplicities_;
    attention::OnlineSoftmaxRows softmax_;
};

// The routed kernel over queries queryStart ... queryStart + queryCount − 1: [1, H, queryCount, 128].
at::Tensor routedAttention(const RoutedInputs& inputs, at::ScalarType outputDtype) {
    const std::int64_t heads = inputs.queries.size(1);
    const std::int64_t localBlocks = blockCount(inputs.queryCount);
    at::Tensor output = at::empty({1, heads, inputs.queryCount, kDimension}, inputs.queries.options());
    float* outputData = output.data_ptr<float>();
    at::parallel_for(0, heads * localBlocks, 1, [&](std::int64_t begin, std::int64_t end) {
        RoutedBlockWorker worker(inputs);
        for (std::int64_t task = begin; task < end; ++task) {
            const std::int64_t head = task / localBlocks;
            const std::int64_t localBlock = task % localBlocks;
            worker.run(head, localBlock,
                       outputData + (head * inputs.queryCount + localBlock * kBlock) * kDimension);
        }
    });
    return output.to(outputDtype);
}

RoutedInputs routedInputs(const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values,
                          const at::Tensor& keyCentroids, const at::Tensor& valueSums,
                          const at::Tensor& routes, float scale) {
    RoutedInputs inputs;
    inputs.queries = asKernelOperand(queries);
    inputs.keys = asKernelOperand(keys);
    inputs.values = asKernelOperand(values);
    inputs.keyCentroids = asKernelOperand(keyCentroids);
    inputs.valueSums = asKernelOperand(valueSums);
    inputs.routes = routes.contiguous();
    inputs.scale = scale;
    return inputs;
}

float largest(const at::Tensor& tensor) {
    return tensor.numel() == 0 ? 0.0f : tensor.max().item<float>();
}

DynamicSparseAttentionGate gateStatistics(const at::Tensor& kernel, const at::Tensor& reference,
                                          float maximumRelativeErrorLimit) {
    constexpr float kFloor = 1e-12f;
    const at::Tensor expected = reference.to(at::kFloat);
    const at::Tensor difference = kernel.to(at::kFloat) - expected;
    const at::Tensor absolute = difference.abs();
    DynamicSparseAttentionGate gate;
    gate.maximumAbsoluteError = largest(absolute);
    gate.meanAbsoluteError = absolute.mean().item<float>();
    gate.relativeL2Error = std::sqrt(difference.square().sum().item<float>() /
                                     std::max(expected.square().sum().item<float>(), kFloor));
    gate.maximumRelativeError = gate.maximumAbsoluteError / std::max(largest(expected.abs()), kFloor);
    gate.meanRelativeError = gate.meanAbsoluteError / std::max(expected.abs().mean().item<float>(), kFloor);
    // Comparisons with NaN are false, so a NaN in any statistic fails the gate.
    gate.passed = gate.maximumRelativeError <= maximumRelativeErrorLimit &&
                  gate.meanRelativeError <= 0.005f && gate.relativeL2Error <= 0.005f;
    return gate;
}

}  // namespace

std::optional<at::Tensor> DynamicSparseAttention::call(const at::Tensor& queries, const at::Tensor& keys,
                                                       const at::Tensor& values,
                                                       const DynamicSparseAttentionRequest& request,
                                                       float scale, std::int64_t maximumQueryTokens,
                                                       std::int64_t maximumKernelsPerEvaluation) {
    requireContract(maximumQueryTokens > 0 && maximumKernelsPerEvaluation > 0,
                    "the query-token and kernels-per-evaluation limits must be positive");
    requireContract(request.thresholdStandardDeviations >= 0.0f, "the threshold must not be negative");
    if (!supports(queries, keys, values, request.prefixTokenCount)) {
        return std::nullopt;
    }
    const std::int64_t tokens = queries.size(2);
    const std::int64_t prefix = std::min(roundUpToBlock(request.prefixTokenCount), tokens);
    if (prefix >= tokens) {
        return scaledDotProductAttention(queries, keys, values, scale);
    }
    const Summaries summaries = summarize(queries, keys, values);
    RoutedInputs inputs =
        routedInputs(queries, keys, values, summaries.keyCentroids, summaries.valueSums,
                     routeMask(summaries.queryCentroids.slice(2, prefix / kBlock), summaries.keyCentroids,
                               request.thresholdStandardDeviations, scale),
                     scale);
    inputs.prefixTokens = request.prefixTokenCount;
    inputs.firstQueryBlock = prefix / kBlock;

    // Work here runs eagerly, so no graph of pending chunks builds up and the per-evaluation limit
    // has nothing left to bound; chunking still caps the temporaries of one kernel run.
    const std::int64_t chunk = std::max(maximumQueryTokens / kBlock * kBlock, kMinimumChunk);
    std::vector<at::Tensor> outputs;
    if (prefix > 0) {
        outputs.push_back(scaledDotProductAttention(queries.slice(2, 0, prefix), keys, values, scale));
    }
    const at::ScalarType dtype = outputType(queries, keys, values);
    for (std::int64_t offset = 0; offset < tokens - prefix; offset += chunk) {
        inputs.queryStart = prefix + offset;
        inputs.queryCount = std::min(tokens - prefix - offset, chunk);
        outputs.push_back(routedAttention(inputs, dtype));
    }
    return outputs.size() == 1 ? outputs.front() : at::cat(outputs, 2);
}

std::optional<DynamicSparseAttentionGate> DynamicSparseAttention::denseRouteGate(
    const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values, std::int64_t queryStart,
    float scale, float maximumRelativeErrorLimit, std::int64_t sampleQueryCount) {
    requireContract(maximumRelativeErrorLimit > 0.0f, "the relative-error limit must be positive");
    if (!supports(queries, keys, values, queryStart)) {
        return std::nullopt;
    }
    const std::int64_t tokens = queries.size(2);
    const std::int64_t sampleStart = std::min(roundUpToBlock(queryStart), tokens);
    const std::int64_t sampleCount = std::min(tokens - sampleStart, sampleQueryCount);
    if (sampleCount <= 0) {
        return std::nullopt;
    }
    const std::int64_t heads = queries.size(1);
    const std::int64_t keyBlocks = blockCount(tokens);
    const at::Tensor noSummaries =
        at::zeros({1, heads, keyBlocks, kDimension}, queries.options().dtype(at::kBFloat16));
    const at::Tensor everyRoute =
        at::ones({1, heads, blockCount(sampleCount), keyBlocks}, queries.options().dtype(at::kByte));
    RoutedInputs inputs = routedInputs(queries, keys, values, noSummaries, noSummaries, everyRoute, scale);
    inputs.queryStart = sampleStart;
    inputs.queryCount = sampleCount;
    inputs.firstQueryBlock = sampleStart / kBlock;
    const at::Tensor kernel = routedAttention(inputs, outputType(queries, keys, values));
    const at::Tensor reference = scaledDotProductAttention(
        queries.slice(2, sampleStart, sampleStart + sampleCount), keys, values, scale);
    return gateStatistics(kernel, reference, maximumRelativeErrorLimit);
}

DynamicSparseAttention::RoutePlan DynamicSparseAttention::makeRoutePlan(
    const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values, std::int64_t queryStart,
    float thresholdStandardDeviations, float scale) {
    requireContract(queries.dim() == 4 && queryStart >= 0 && queryStart < queries.size(2) &&
                        thresholdStandardDeviations >= 0.0f,
                    "a route plan needs 0 <= queryStart < L and a threshold that is not negative");
    const Summaries summaries = summarize(queries, keys, values);
    const std::int64_t firstQueryBlock = queryStart / kBlock;
    RoutePlan plan;
    plan.routes = routeMask(summaries.queryCentroids.slice(2, firstQueryBlock), summaries.keyCentroids,
                            thresholdStandardDeviations, scale);
    plan.keyCentroids = summaries.keyCentroids;
    plan.valueSums = summaries.valueSums;
    plan.firstQueryBlock = firstQueryBlock;
    plan.keyBlockCount = summaries.keyCentroids.size(2);
    return plan;
}

at::Tensor DynamicSparseAttention::routesForTesting(const at::Tensor& queryCentroids,
                                                    const at::Tensor& keyCentroids,
                                                    float thresholdStandardDeviations, float scale) {
    return routeMask(queryCentroids, keyCentroids, thresholdStandardDeviations, scale);
}

std::optional<at::Tensor> DynamicSparseAttention::sparseOutputForTesting(
    const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values, const at::Tensor& routes,
    std::int64_t queryStart, std::int64_t queryCount, std::int64_t prefixTokenCount, float scale) {
    if (!supports(queries, keys, values, prefixTokenCount)) {
        return std::nullopt;
    }
    const std::int64_t tokens = queries.size(2);
    const std::int64_t keyBlocks = blockCount(tokens);
    const bool validRange =
        queryStart >= 0 && queryStart % kBlock == 0 && queryCount > 0 && queryStart + queryCount <= tokens;
    requireContract(validRange, "queries must start on a block boundary and lie inside the sequence");
    const bool validRoutes = routes.scalar_type() == at::kByte && routes.dim() == 4 && routes.size(0) == 1 &&
                             routes.size(1) == queries.size(1) && routes.size(3) == keyBlocks &&
                             routes.size(2) >= blockCount(queryCount);
    requireContract(validRoutes, "routes must be uint8 [1, H, query blocks, key blocks]");
    const Summaries summaries = summarize(queries, keys, values);
    RoutedInputs inputs =
        routedInputs(queries, keys, values, summaries.keyCentroids, summaries.valueSums, routes, scale);
    inputs.queryStart = queryStart;
    inputs.queryCount = queryCount;
    inputs.prefixTokens = prefixTokenCount;
    inputs.firstQueryBlock = queryStart / kBlock;
    return routedAttention(inputs, outputType(queries, keys, values));
}

}  // namespace zandrel
