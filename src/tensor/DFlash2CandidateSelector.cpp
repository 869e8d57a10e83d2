#include "tensor/DFlash2CandidateSelector.hpp"

#include <ATen/ops/argmax.h>
#include <ATen/ops/cat.h>
#include <ATen/ops/full.h>
#include <ATen/ops/log.h>
#include <ATen/ops/logsumexp.h>
#include <ATen/ops/matmul.h>
#include <ATen/ops/softmax.h>
#include <ATen/ops/stack.h>
#include <ATen/ops/topk.h>
#include <c10/core/GradMode.h>

#include <limits>

#include "tensor/DFlash2FrontierPick.hpp"
#include "tensor/DFlash2Precondition.hpp"
#include "tensor/Random.hpp"

namespace zandrel {

namespace {

struct TopCandidates {
    // [B, T, k] logit columns.
    at::Tensor columns;
    // [B, T, k] their logits.
    at::Tensor logits;
};

// The k best columns of each position; their order is whatever the search leaves.
TopCandidates topCandidates(const at::Tensor& logits, std::int64_t k) {
    at::Tensor columns = std::get<1>(at::topk(logits, k, -1));
    return {columns, logits.gather(-1, columns)};
}

}  // namespace

DFlash2CandidateSelector::DFlash2CandidateSelector(std::int64_t vocabularySize, std::int64_t hiddenSize,
                                                   std::int64_t rank, std::int64_t topK)
    : topK_(topK) {
    registerChild("hidden_projection", hiddenProjection, std::make_shared<Linear>(hiddenSize, rank, false));
    registerChild("predecessor_codebook", predecessorCodebook,
                  std::make_shared<Embedding>(vocabularySize, rank));
    registerChild("successor_codebook", successorCodebook, std::make_shared<Embedding>(vocabularySize, rank));
}

DFlash2Selection DFlash2CandidateSelector::select(const at::Tensor& hidden, const at::Tensor& logits,
                                                  const at::Tensor& anchorTokenIds, float temperature,
                                                  RandomState& random) {
    const at::NoGradGuard noGradients;
    const TopCandidates top = topCandidates(logits, topK_);
    const at::Tensor candidateIds = top.columns.to(at::kInt);
    const at::Tensor projected = hiddenProjection->forward(hidden);
    at::Tensor predecessor = anchorTokenIds.to(at::kInt).reshape({-1});
    std::vector<at::Tensor> tokens;
    std::vector<at::Tensor> probabilities;
    for (std::int64_t t = 0; t < logits.size(1); ++t) {
        const at::Tensor ids = candidateIds.select(1, t);
        const at::Tensor context = predecessorCodebook->forward(predecessor) * projected.select(1, t);
        const at::Tensor transitions = (context.unsqueeze(1) * successorCodebook->forward(ids)).sum(-1);
        const at::Tensor scores = top.logits.select(1, t) + transitions;
        at::Tensor choice;
        if (temperature > 0) {
            const at::Tensor distribution = at::softmax(scores.to(at::kFloat) / temperature, -1);
            choice = random::categorical(at::log(distribution), -1, random.next());
            probabilities.push_back(distribution);
        } else {
            choice = at::argmax(scores, -1);
        }
        predecessor = ids.gather(1, choice.to(at::kLong).unsqueeze(1)).squeeze(1);
        tokens.push_back(predecessor);
    }
    DFlash2Selection selection{at::stack(tokens, 1), candidateIds, std::nullopt};
    if (!probabilities.empty()) {
        selection.candidateProbabilities = at::stack(probabilities, 1);
    }
    return selection;
}

DFlash2TreeProposal DFlash2CandidateSelector::tree(const at::Tensor& hidden, const at::Tensor& logits,
                                                   std::int64_t anchor, std::int64_t nodeBudget,
                                                   DFlash2TreeCalibration calibration,
                                                   const std::optional<at::Tensor>& vocabulary) {
    dflash2Require(hidden.size(0) == 1 && logits.size(0) == 1, "a draft tree is built for a batch of one");
    dflash2Require(nodeBudget >= 1 && nodeBudget <= 15, "a draft tree's node budget lies in 1...15");
    const at::NoGradGuard noGradients;
    const TopCandidates top = topCandidates(logits, topK_);
    const at::Tensor candidates =
        vocabulary ? vocabulary->index_select(0, top.columns.flatten()).reshape(top.columns.sizes())
                   : top.columns;
    return tree(hidden, candidates, top.logits, anchor, nodeBudget, calibration);
}

DFlash2TreeProposal DFlash2CandidateSelector::tree(const at::Tensor& hidden, const at::Tensor& candidates,
                                                   const at::Tensor& unary, std::int64_t anchor,
                                                   std::int64_t nodeBudget,
                                                   DFlash2TreeCalibration calibration) {
    dflash2Require(anchor >= std::numeric_limits<std::int32_t>::min() &&
                       anchor <= std::numeric_limits<std::int32_t>::max(),
                   "the anchor token must fit a 32-bit signed integer");
    const at::NoGradGuard noGradients;
    const at::Tensor ids = candidates[0].to(at::kInt).contiguous();
    const std::int64_t depths = ids.size(0);
    const std::int64_t k = ids.size(1);
    const at::Tensor predecessors =
        at::cat({at::full({1, k}, anchor, ids.options()), ids}, 0).slice(0, 0, depths);
    const at::Tensor projected = hiddenProjection->forward(hidden)[0];
    // [T, k, rank] × [T, rank, k]: every edge of every depth in one product.
    const at::Tensor edges = at::matmul(predecessorCodebook->forward(predecessors) * projected.unsqueeze(1),
                                        successorCodebook->forward(ids).transpose(1, 2));
    const at::Tensor unaryScores = unary[0].unsqueeze(1);
    const at::Tensor raw = calibration == DFlash2TreeCalibration::reference()
                               ? edges + unaryScores
                               : (edges * calibration.edgeWeight + unaryScores) / calibration.temperature;
    const at::Tensor rawFloat = raw.to(at::kFloat);
    const at::Tensor logProbabilities = (rawFloat - at::logsumexp(rawFloat, -1, true)).contiguous();
    const auto* scores = logProbabilities.data_ptr<float>();
    const auto* candidateIds = ids.data_ptr<std::int32_t>();
    return buildTree(anchor, std::vector<std::int32_t>(candidateIds, candidateIds + ids.numel()),
                     std::vector<float>(scores, scores + logProbabilities.numel()), depths, k, nodeBudget);
}

DFlash2TreeProposal DFlash2CandidateSelector::buildTree(std::int64_t anchor,
                                                        const std::vector<std::int32_t>& candidates,
                                                        const std::vector<float>& scores,
                                                        std::int64_t depthCount, std::int64_t candidateCount,
                                                        std::int64_t nodeBudget) {
    std::int64_t candidateTotal = 0;
    std::int64_t scoreTotal = 0;
    dflash2Require(
        depthCount >= 0 && candidateCount >= 0 &&
            !__builtin_mul_overflow(depthCount, candidateCount, &candidateTotal) &&
            !__builtin_mul_overflow(candidateTotal, candidateCount, &scoreTotal),
        "a draft tree's depth and candidate counts must be non-negative and their products must fit");
    dflash2Require(candidates.size() == static_cast<std::size_t>(candidateTotal) &&
                       scores.size() == static_cast<std::size_t>(scoreTotal),
                   "a draft tree needs T × k candidates and T × k × k scores");
    const auto score = [&](std::int64_t depth, std::int64_t predecessor, std::int64_t column) {
        return static_cast<double>(scores[static_cast<std::size_t>(
            (depth * candidateCount + predecessor) * candidateCount + column)]);
    };
    const auto candidate = [&](std::int64_t depth, std::int64_t column) {
        return static_cast<std::int64_t>(
            candidates[static_cast<std::size_t>(depth * candidateCount + column)]);
    };

    DFlash2TreeProposal proposal{{anchor}, {-1}, {0.0}};
    std::vector<FrontierNode> frontier;
    if (depthCount > 0) {
        for (std::int64_t column = 0; column < candidateCount; ++column) {
            frontier.push_back({0, 0, column, candidate(0, column), score(0, 0, column)});
        }
    }
    while (nodeBudget > 0 && !frontier.empty()) {
        const std::size_t pick = dflash2BestInFrontier(frontier, [](const FrontierNode& node) {
            return DFlash2FrontierRank{node.logProbability, node.parent, node.token};
        });
        const FrontierNode node = frontier[pick];
        frontier.erase(frontier.begin() + static_cast<std::ptrdiff_t>(pick));
        const auto index = static_cast<std::int64_t>(proposal.tokens.size());
        proposal.tokens.push_back(node.token);
        proposal.parents.push_back(node.parent);
        proposal.logProbabilities.push_back(node.logProbability);
        if (node.depth + 1 < depthCount) {
            for (std::int64_t column = 0; column < candidateCount; ++column) {
                frontier.push_back({index, node.depth + 1, column, candidate(node.depth + 1, column),
                                    node.logProbability + score(node.depth + 1, node.column, column)});
            }
        }
        if (static_cast<std::int64_t>(proposal.tokens.size()) > nodeBudget) {
            break;
        }
    }
    return proposal;
}

}  // namespace zandrel
