#pragma once

#include <ATen/core/Tensor.h>
#include <c10/core/ScalarType.h>

#include <cstdint>
#include <optional>

namespace zandrel::attention {

// The sizes of one attention call: queries [batch, queryHeads, queryLength, dimension], keys and
// values [batch, keyHeads, keyLength, dimension | valueDimension], computed in `dtype`.
struct AttentionShape {
    std::int64_t batch = 0;
    std::int64_t queryHeads = 0;
    std::int64_t keyHeads = 0;
    std::int64_t queryLength = 0;
    std::int64_t keyLength = 0;
    std::int64_t dimension = 0;
    std::int64_t valueDimension = 0;
    at::ScalarType dtype = at::kFloat;
};

// Throws AttentionError unless queries, keys and values fit together as attention inputs.
AttentionShape checkedAttentionShape(const at::Tensor& queries, const at::Tensor& keys,
                                     const at::Tensor& values);

// Throws AttentionError unless `mask` broadcasts to [batch, queryHeads, queryLength, keyLength]
// and is boolean or of a type that promotes to the compute type.
void checkMaskArray(const at::Tensor& mask, const AttentionShape& shape);

// Throws AttentionError unless `sinks` holds one logit per query head.
void checkSinks(const std::optional<at::Tensor>& sinks, const AttentionShape& shape);

}  // namespace zandrel::attention
