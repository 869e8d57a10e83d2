#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// The gathered product of routed experts. The batch of an operand is all its dimensions but the
// last two, flattened row-major: x [..., M, K], packed weights w [..., N, K·bits/32] when
// `transpose` (else [..., K, N·bits/32], packed along the outputs), scales and biases with w's
// batch. lhsIndices pick batches of x, rhsIndices batches of w (and of its scales and biases);
// the two broadcast together and
//     out[i] = x[lhs[i]] · dequantize(w[rhs[i]])ᵀ      (or without ᵀ when not transposed),
// giving broadcast shape + [M, N]. A missing index array counts its operand's batches in order
// (arange reshaped to the batch shape); with both missing this is the plain quantized product.
// `sortedIndices` promises ascending rhsIndices and only saves the kernel path a sort. Indices must
// be integers within their operand's batch count: anything else fails with QuantizationError, as do
// shapes that do not belong together. nvfp4 experts may share one global scale, a single value that
// applies to every matrix of w (see globalScaleValue in AffineQuantization.hpp). The result has the
// promoted type of x, scales and biases.
at::Tensor gatherQuantizedMatmul(const at::Tensor& x, const at::Tensor& w, const at::Tensor& scales,
                                 const std::optional<at::Tensor>& biases,
                                 const std::optional<at::Tensor>& lhsIndices,
                                 const std::optional<at::Tensor>& rhsIndices, bool transpose,
                                 std::int64_t groupSize, std::int64_t bits,
                                 QuantizationMode mode = QuantizationMode::affine, bool sortedIndices = false,
                                 const std::optional<at::Tensor>& globalScale = std::nullopt);

// The same through dequantized float32 products: the plain path the kernel path is compared with.
at::Tensor gatherQuantizedMatmulReference(const at::Tensor& x, const at::Tensor& w, const at::Tensor& scales,
                                          const std::optional<at::Tensor>& biases,
                                          const std::optional<at::Tensor>& lhsIndices,
                                          const std::optional<at::Tensor>& rhsIndices, bool transpose,
                                          std::int64_t groupSize, std::int64_t bits,
                                          QuantizationMode mode = QuantizationMode::affine,
                                          const std::optional<at::Tensor>& globalScale = std::nullopt);

// What the expert layers call: gatherQuantizedMatmul without left-hand indices. With
// `forceDequantizedFallback` the experts at rhsIndices are taken along axis 0 instead, dequantized
// into x's type, their last two axes swapped when `transpose`, and multiplied with x in the ordinary
// (broadcasting) way; the result then has x's type.
at::Tensor portableGatherQuantizedMM(const at::Tensor& x, const at::Tensor& w, const at::Tensor& scales,
                                     const std::optional<at::Tensor>& biases,
                                     const std::optional<at::Tensor>& rhsIndices, bool transpose,
                                     std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                                     bool sortedIndices = false, bool forceDequantizedFallback = false,
                                     const std::optional<at::Tensor>& globalScale = std::nullopt);

}  // namespace zandrel
