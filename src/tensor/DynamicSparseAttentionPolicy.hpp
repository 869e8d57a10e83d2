#pragma once

#include <cstdint>
#include <optional>

#include "tensor/DynamicSparseAttentionRequest.hpp"

namespace zandrel {

// Which denoising steps and layers may replace dense attention by the block-routed sparse one:
// long sequences only, never the first layers, the leading fraction of the steps or the last ones.
struct DynamicSparseAttentionPolicy {
    float thresholdStandardDeviations;
    std::int64_t minimumSequenceLength;
    float denseLeadingStepFraction;
    std::int64_t denseTrailingStepCount;
    std::int64_t denseLeadingLayerCount;

    // Throws std::invalid_argument for values outside the policy's contract (a negative
    // threshold or count, a non-positive minimum length, a fraction outside 0...1).
    explicit DynamicSparseAttentionPolicy(float thresholdStandardDeviations = 1.0f,
                                          std::int64_t minimumSequenceLength = 12000,
                                          float denseLeadingStepFraction = 0.2f,
                                          std::int64_t denseTrailingStepCount = 1,
                                          std::int64_t denseLeadingLayerCount = 2);

    // The request for one attention call, or nothing when this call stays dense.
    std::optional<DynamicSparseAttentionRequest> request(std::int64_t stepIndex, std::int64_t stepCount,
                                                         std::int64_t layerIndex, std::int64_t sequenceLength,
                                                         std::int64_t prefixTokenCount) const;

    bool operator==(const DynamicSparseAttentionPolicy&) const = default;
};

}  // namespace zandrel
