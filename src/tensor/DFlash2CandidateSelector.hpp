#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tensor/DFlash2Selection.hpp"
#include "tensor/DFlash2TreeCalibration.hpp"
#include "tensor/DFlash2TreeProposal.hpp"
#include "tensor/Embedding.hpp"
#include "tensor/Linear.hpp"
#include "tensor/Module.hpp"
#include "tensor/RandomState.hpp"

namespace zandrel {

// Turns a draft network's per-position hidden states and logits into draft tokens. Each position
// keeps its topK logits and adds a learned low-rank transition score between the token at the
// previous position and each candidate: Σ_r predecessorCodebook[p][r] · hiddenProjection(h)[r] ·
// successorCodebook[c][r]. Parameters: "hidden_projection" (hiddenSize → rank, no bias),
// "predecessor_codebook" and "successor_codebook" (vocabularySize rows of rank values).
class DFlash2CandidateSelector : public Module {
public:
    DFlash2CandidateSelector(std::int64_t vocabularySize, std::int64_t hiddenSize, std::int64_t rank,
                             std::int64_t topK);

    std::int64_t topK() const noexcept { return topK_; }

    struct ScoringWeights {
        std::shared_ptr<Linear> projection;
        at::Tensor predecessors;
        at::Tensor successors;
    };

    // For accelerated paths that score candidates in buffers of their own.
    ScoringWeights scoringWeights() const {
        return {hiddenProjection, predecessorCodebook->weight, successorCodebook->weight};
    }

    // One chain: hidden [B, T, D], logits [B, T, V], anchor ids [B]. Positions are chosen in order,
    // each after the one before it; with temperature > 0 each choice is sampled with a key from
    // `random` (one key per position), otherwise it is the best-scoring candidate and `random` is
    // left untouched.
    DFlash2Selection select(const at::Tensor& hidden, const at::Tensor& logits,
                            const at::Tensor& anchorTokenIds, float temperature, RandomState& random);

    // A draft tree of the root plus `nodeBudget` (1…15) nodes for one sequence: hidden [1, T, D],
    // logits [1, T, V']. `vocabulary` [V'] maps a logit column to its token id when the head covers a
    // reduced vocabulary; without it the column is the token id.
    DFlash2TreeProposal tree(const at::Tensor& hidden, const at::Tensor& logits, std::int64_t anchor,
                             std::int64_t nodeBudget, DFlash2TreeCalibration calibration = {},
                             const std::optional<at::Tensor>& vocabulary = std::nullopt);

    // The same from candidates found elsewhere: ids [1, T, k] and their logits [1, T, k]. The anchor
    // must fit a 32-bit signed integer.
    DFlash2TreeProposal tree(const at::Tensor& hidden, const at::Tensor& candidates, const at::Tensor& unary,
                             std::int64_t anchor, std::int64_t nodeBudget,
                             DFlash2TreeCalibration calibration = {});

    // Best-first tree growth on the CPU. `candidates` holds depthCount × candidateCount ids
    // ([depth][column]); `scores` the depthCount × candidateCount × candidateCount log-probabilities
    // ([depth][predecessor column][candidate column]). Children's log-probabilities add up in double.
    static DFlash2TreeProposal buildTree(std::int64_t anchor, const std::vector<std::int32_t>& candidates,
                                         const std::vector<float>& scores, std::int64_t depthCount,
                                         std::int64_t candidateCount, std::int64_t nodeBudget);

    std::shared_ptr<Linear> hiddenProjection;
    std::shared_ptr<Embedding> predecessorCodebook;
    std::shared_ptr<Embedding> successorCodebook;

private:
    // A node not yet taken into the tree.
    struct FrontierNode {
        std::int64_t parent;
        // 0 for a child of the root.
        std::int64_t depth;
        std::int64_t column;
        std::int64_t token;
        double logProbability;
    };

    std::int64_t topK_;
};

}  // namespace zandrel
