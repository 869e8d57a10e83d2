#pragma once

#include <ATen/core/Tensor.h>

#include <optional>

#include "tensor/attention/AttentionError.hpp"
#include "tensor/attention/AttentionMask.hpp"

namespace zandrel {

// softmax(q·kᵀ·scale + mask) · v over queries [B, Hq, Lq, D] and keys / values [B, Hkv, Lk, D | Dv]
// with Hq a multiple of Hkv (query head h reads key head h / (Hq / Hkv)); the result is
// [B, Hq, Lq, Dv] in the promoted type of q, k and v. A boolean mask replaces hidden scores by the
// type's lowest finite value, so a row that hides every key averages all values instead of
// turning into NaN; an additive mask of -inf over a whole row does give NaN. Sinks, one logit per
// query head, join every row's softmax without a value. Throws AttentionError for inputs that do
// not fit.
//
// Computed tile by tile with a running softmax in float32, so memory grows with the key length
// and never with the product of query and key lengths.
at::Tensor scaledDotProductAttention(const at::Tensor& queries, const at::Tensor& keys,
                                     const at::Tensor& values, float scale, const AttentionMask& mask = {},
                                     const std::optional<at::Tensor>& sinks = std::nullopt);

// The same attention spelled out as matrix product, softmax in float32 and matrix product, with
// the roundings to the compute type where the array framework's own fallback has them. The
// kernel above is checked against it.
at::Tensor scaledDotProductAttentionReference(const at::Tensor& queries, const at::Tensor& keys,
                                              const at::Tensor& values, float scale,
                                              const AttentionMask& mask = {},
                                              const std::optional<at::Tensor>& sinks = std::nullopt);

}  // namespace zandrel
