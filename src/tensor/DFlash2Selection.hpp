#pragma once

#include <ATen/core/Tensor.h>

#include <optional>

namespace zandrel {

// One chain of draft tokens and the candidates it was chosen from.
struct DFlash2Selection {
    // The chosen token of each position, int32 [B, T].
    at::Tensor tokens;
    // The k candidate ids of each position, int32 [B, T, k], in the order the top-k search left them.
    at::Tensor candidateTokenIds;
    // When sampled: the float32 distribution over the k candidates of each position [B, T, k], in the
    // column order of candidateTokenIds. Nothing when the choice was greedy.
    std::optional<at::Tensor> candidateProbabilities;
};

}  // namespace zandrel
