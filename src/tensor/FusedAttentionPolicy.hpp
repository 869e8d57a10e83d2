#pragma once

#include <ATen/core/Tensor.h>

#include <optional>

#include "platform/Environment.hpp"

namespace zandrel {

// Whether the vision encoders' attention layers take the fused attention kernel or the explicit
// product-softmax-product formulation. Switched off by "ZANDREL_FUSED_SDPA" (on by default).
struct FusedAttentionPolicy {
    // The process's choice, read from its environment on first use and fixed from then on.
    static bool enabled();

    // The choice a process with `environment` makes.
    static bool enabledIn(const EnvironmentMap& environment);
};

// Attention of queries [B, H, Lq, D] over keys and values [B, H, Lk, D | Dv] with an optional
// additive mask, by the fused kernel when the policy is on and explicitly otherwise.
at::Tensor attentionByPolicy(const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values,
                             float scale, const std::optional<at::Tensor>& mask = std::nullopt);

// scores = q·kᵀ·scale in the inputs' type, plus the mask converted to the scores' type, an
// ordinary softmax over the keys, then the product with the values.
at::Tensor explicitAttention(const at::Tensor& queries, const at::Tensor& keys, const at::Tensor& values,
                             float scale, const std::optional<at::Tensor>& mask = std::nullopt);

}  // namespace zandrel
