#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>

namespace zandrel {

// Rotary position embedding of `a` [B, ..., T, D], the sequence on axis -2, as the array framework
// computes it. The first `dims` features (even, at most D) rotate in pairs by the angle
// (t + offset) · scale · invFreq_i, i < dims/2; the other features pass through unchanged. Pairs are
// (x_2i, x_2i+1) when `traditional`, else (x_i, x_i+dims/2). The inverse frequencies are
// base^(-i/(dims/2)) (taken as exp(i · -ln(base)/(dims/2))), or 1/freqs_i when `freqs` [dims/2] is
// given; exactly one of base and freqs must be. Angles, their cosines and sines and the rotation are
// computed in float32 and rounded once to a's type. Bad arguments throw std::invalid_argument.
at::Tensor rope(const at::Tensor& a, std::int64_t dims, bool traditional, std::optional<float> base,
                float scale, std::int64_t offset, const std::optional<at::Tensor>& freqs = std::nullopt);

// The same with an integer offset per batch row: `offset` is a 0-d integer tensor or has shape [B].
at::Tensor rope(const at::Tensor& a, std::int64_t dims, bool traditional, std::optional<float> base,
                float scale, const at::Tensor& offset, const std::optional<at::Tensor>& freqs = std::nullopt);

}  // namespace zandrel
