#include "tensor/ScaledDotProductAttention.hpp"

#include <ATen/ATen.h>
#include <ATen/Parallel.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "tensor/attention/AttentionShape.hpp"
#include "tensor/attention/GroupedHeadProduct.hpp"
#include "tensor/attention/OnlineSoftmax.hpp"

namespace zandrel {
namespace {

using attention::AttentionShape;
using attention::kKeyTile;

// Query rows that share one pass over the keys: enough to reuse each key tile while it is in
// cache, few enough that a short prompt still spreads over the cores.
constexpr std::int64_t kQueryBlock = 32;

float lowestFinite(at::ScalarType dtype) {
    switch (dtype) {
        case at::kHalf:
            return static_cast<float>(std::numeric_limits<at::Half>::lowest());
        case at::kBFloat16:
            return static_cast<float>(std::numeric_limits<at::BFloat16>::lowest());
        case at::kDouble:  // a double score this low is still far below any real one in float32
        default:
            return std::numeric_limits<float>::lowest();
    }
}

// The last key a query may see under the causal mask (lower-right aligned); negative when the
// query sees none, which happens when there are more queries than keys.
std::int64_t lastCausalKey(std::int64_t query, const AttentionShape& shape) {
    return query + shape.keyLength - shape.queryLength;
}

at::Tensor causalKeep(const AttentionShape& shape, const at::TensorOptions& options) {
    const at::Tensor queryIndex = at::arange(shape.queryLength, options.dtype(at::kLong)).unsqueeze(1);
    const at::Tensor keyIndex = at::arange(shape.keyLength, options.dtype(at::kLong)).unsqueeze(0);
    return keyIndex <= queryIndex + (shape.keyLength - shape.queryLength);
}

// The mask array broadcast to [B, Hq, Lq, Lk] as a strided view, in the element type the kernel
// reads: bool for a keep-mask, float for an additive one. No broadcast copy is made.
struct MaskView {
    AttentionMask::Kind kind = AttentionMask::Kind::none;
    bool additive = false;
    at::Tensor storage;
    std::array<std::int64_t, 4> strides{};
};

MaskView maskView(const AttentionMask& mask, const AttentionShape& shape) {
    MaskView view;
    view.kind = mask.kind();
    if (mask.kind() != AttentionMask::Kind::array) {
        return view;
    }
    attention::checkMaskArray(mask.values(), shape);
    view.additive = mask.values().scalar_type() != at::kBool;
    // Widening to float is exact: the mask's type promotes to the compute type.
    view.storage = mask.values().to(view.additive ? at::kFloat : at::kBool).contiguous();
    const at::Tensor expanded =
        view.storage.expand({shape.batch, shape.queryHeads, shape.queryLength, shape.keyLength});
    for (std::size_t axis = 0; axis < 4; ++axis) {
        view.strides[axis] = expanded.stride(static_cast<std::int64_t>(axis));
    }
    return view;
}

struct KernelInputs {
    AttentionShape shape;
    float scale = 1.0f;
    MaskView mask;
    float maskedScore = 0.0f;
    std::vector<float> sinks;
};

// Hides the keys of one tile from the rows of one query block, as the mask says.
void applyMask(const KernelInputs& inputs, std::int64_t batch, std::int64_t head, std::int64_t firstQuery,
               std::int64_t rows, std::int64_t firstKey, std::int64_t width, float* scores) {
    const MaskView& mask = inputs.mask;
    if (mask.kind == AttentionMask::Kind::none) {
        return;
    }
    for (std::int64_t r = 0; r < rows; ++r) {
        float* row = scores + r * kKeyTile;
        if (mask.kind == AttentionMask::Kind::causal) {
            const std::int64_t visible = lastCausalKey(firstQuery + r, inputs.shape) - firstKey + 1;
            for (std::int64_t j = std::max<std::int64_t>(visible, 0); j < width; ++j) {
                row[j] = inputs.maskedScore;
            }
            continue;
        }
        const std::int64_t base = batch * mask.strides[0] + head * mask.strides[1] +
                                  (firstQuery + r) * mask.strides[2] + firstKey * mask.strides[3];
        if (mask.additive) {
            const float* additive = mask.storage.data_ptr<float>() + base;
            for (std::int64_t j = 0; j < width; ++j) {
                row[j] += additive[j * mask.strides[3]];
            }
        } else {
            const bool* keep = mask.storage.data_ptr<bool>() + base;
            for (std::int64_t j = 0; j < width; ++j) {
                row[j] = keep[j * mask.strides[3]] ? row[j] : inputs.maskedScore;
            }
        }
    }
}

// Key tiles a query block must visit. Under the causal mask the tiles past the block's last
// visible key only add exp(lowest - max) = 0, unless some row sees no key at all and so takes
// the uniform average over every key.
std::int64_t keyTileEnd(const KernelInputs& inputs, std::int64_t firstQuery, std::int64_t rows) {
    const AttentionShape& shape = inputs.shape;
    if (inputs.mask.kind != AttentionMask::Kind::causal || lastCausalKey(firstQuery, shape) < 0) {
        return shape.keyLength;
    }
    return std::min(shape.keyLength, lastCausalKey(firstQuery + rows - 1, shape) + 1);
}

template <typename T>
void attendQueryBlocks(const KernelInputs& inputs, const T* queries, const T* keys, const T* values,
                       T* output, std::int64_t firstTask, std::int64_t endTask) {
    const AttentionShape& shape = inputs.shape;
    const std::int64_t blocksPerHead = (shape.queryLength + kQueryBlock - 1) / kQueryBlock;
    const std::int64_t groupSize = shape.queryHeads / shape.keyHeads;
    const std::int64_t dimension = shape.dimension;
    const std::int64_t valueDimension = shape.valueDimension;
    std::vector<float> queryTile(static_cast<std::size_t>(kQueryBlock * dimension));
    std::vector<float> keyTile(static_cast<std::size_t>(kKeyTile * dimension));
    std::vector<float> valueTile(static_cast<std::size_t>(kKeyTile * valueDimension));
    std::vector<float> scores(static_cast<std::size_t>(kQueryBlock * kKeyTile));
    std::vector<float> result(static_cast<std::size_t>(valueDimension));
    attention::OnlineSoftmaxRows softmax(kQueryBlock, valueDimension);

    for (std::int64_t task = firstTask; task < endTask; ++task) {
        const std::int64_t batchHead = task / blocksPerHead;
        const std::int64_t batch = batchHead / shape.queryHeads;
        const std::int64_t head = batchHead % shape.queryHeads;
        const std::int64_t firstQuery = (task % blocksPerHead) * kQueryBlock;
        const std::int64_t rows = std::min(kQueryBlock, shape.queryLength - firstQuery);
        const std::int64_t keyHead = batch * shape.keyHeads + head / groupSize;

        // Scaled queries are rounded to the compute type, where the framework scales them.
        const T* queryRows = queries + (batchHead * shape.queryLength + firstQuery) * dimension;
        for (std::int64_t index = 0; index < rows * dimension; ++index) {
            queryTile[index] =
                static_cast<float>(static_cast<T>(static_cast<float>(queryRows[index]) * inputs.scale));
        }
        softmax.reset(rows, inputs.sinks.empty() ? std::nullopt : std::optional<float>(inputs.sinks[head]));

        const std::int64_t keyEnd = keyTileEnd(inputs, firstQuery, rows);
        for (std::int64_t firstKey = 0; firstKey < keyEnd; firstKey += kKeyTile) {
            const std::int64_t width = std::min(kKeyTile, shape.keyLength - firstKey);
            attention::transposeKeyTile(keys + (keyHead * shape.keyLength + firstKey) * dimension, width,
                                        dimension, keyTile.data());
            attention::scoreTile(queryTile.data(), rows, dimension, keyTile.data(), scores.data());
            applyMask(inputs, batch, head, firstQuery, rows, firstKey, width, scores.data());
            attention::widen(values + (keyHead * shape.keyLength + firstKey) * valueDimension,
                             width * valueDimension, valueTile.data());
            softmax.absorb(scores.data(), width, valueTile.data(), nullptr);
        }

        T* outputRows = output + (batchHead * shape.queryLength + firstQuery) * valueDimension;
        for (std::int64_t r = 0; r < rows; ++r) {
            softmax.finish(r, result.data());
            for (std::int64_t d = 0; d < valueDimension; ++d) {
                outputRows[r * valueDimension + d] = static_cast<T>(result[d]);
            }
        }
    }
}

template <typename T>
void runKernel(const KernelInputs& inputs, const at::Tensor& queries, const at::Tensor& keys,
               const at::Tensor& values, at::Tensor& output) {
    const AttentionShape& shape = inputs.shape;
    const std::int64_t tasks =
        shape.batch * shape.queryHeads * ((shape.queryLength + kQueryBlock - 1) / kQueryBlock);
    const T* queryData = queries.data_ptr<T>();
    const T* keyData = keys.data_ptr<T>();
    const T* valueData = values.data_ptr<T>();
    T* outputData = output.data_ptr<T>();
    at::parallel_for(0, tasks, 1, [&](std::int64_t begin, std::int64_t end) {
        attendQueryBlocks<T>(inputs, queryData, keyData, valueData, outputData, begin, end);
    });
}

}  // namespace

at::Tensor scaledDotProductAttention(const at::Tensor& queries, const at::Tensor& keys,
                                     const at::Tensor& values, float scale, const AttentionMask& mask,
                                     const std::optional<at::Tensor>& sinks) {
    KernelInputs inputs;
    inputs.shape = attention::checkedAttentionShape(queries, keys, values);
    attention::checkSinks(sinks, inputs.shape);
    const AttentionShape& shape = inputs.shape;
    // Double inputs compute in float32 like everything else here; the result keeps their type.
    const at::ScalarType dtype = shape.dtype == at::kDouble ? at::kFloat : shape.dtype;
    inputs.scale = scale;
    inputs.mask = maskView(mask, shape);
    inputs.maskedScore = lowestFinite(shape.dtype);
    if (sinks) {
        const at::Tensor rounded = sinks->to(shape.dtype).to(at::kFloat).contiguous();
        inputs.sinks.assign(rounded.data_ptr<float>(), rounded.data_ptr<float>() + rounded.numel());
    }
    const at::Tensor q = queries.to(dtype).contiguous();
    const at::Tensor k = keys.to(dtype).contiguous();
    const at::Tensor v = values.to(dtype).contiguous();
    at::Tensor output = at::empty({shape.batch, shape.queryHeads, shape.queryLength, shape.valueDimension},
                                  queries.options().dtype(dtype));
    if (output.numel() == 0) {
        return output.to(shape.dtype);
    }
    switch (dtype) {
        case at::kHalf:
            runKernel<at::Half>(inputs, q, k, v, output);
            break;
        case at::kBFloat16:
            runKernel<at::BFloat16>(inputs, q, k, v, output);
            break;
        default:
            runKernel<float>(inputs, q, k, v, output);
            break;
    }
    return output.to(shape.dtype);
}

at::Tensor scaledDotProductAttentionReference(const at::Tensor& queries, const at::Tensor& keys,
                                              const at::Tensor& values, float scale,
                                              const AttentionMask& mask,
                                              const std::optional<at::Tensor>& sinks) {
    const AttentionShape shape = attention::checkedAttentionShape(queries, keys, values);
    attention::checkSinks(sinks, shape);
    const at::ScalarType dtype = shape.dtype;
    const at::Tensor scaledQueries = queries.to(dtype) * static_cast<double>(scale);
    at::Tensor scores = attention::groupedHeadProduct(scaledQueries, keys.to(dtype).transpose(-1, -2), dtype);
    const at::Scalar masked = static_cast<double>(lowestFinite(dtype));
    if (mask.kind() == AttentionMask::Kind::causal) {
        scores = at::where(causalKeep(shape, scores.options()), scores,
                           at::scalar_tensor(masked, scores.options()));
    } else if (mask.kind() == AttentionMask::Kind::array) {
        attention::checkMaskArray(mask.values(), shape);
        if (mask.values().scalar_type() == at::kBool) {
            scores = at::where(mask.values(), scores, at::scalar_tensor(masked, scores.options()));
        } else {
            scores = scores + mask.values().to(dtype);
        }
    }
    if (sinks) {
        const at::Tensor sinkColumn = sinks->to(dtype)
                                          .reshape({1, shape.queryHeads, 1, 1})
                                          .expand({shape.batch, shape.queryHeads, shape.queryLength, 1});
        scores = at::cat({sinkColumn, scores}, -1);
    }
    at::Tensor probabilities = at::softmax(scores.to(at::kFloat), -1).to(dtype);
    if (sinks) {
        probabilities = probabilities.slice(-1, 1);
    }
    return attention::groupedHeadProduct(probabilities, values.to(dtype), dtype);
}

}  // namespace zandrel
