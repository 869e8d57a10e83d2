#include "tensor/DynamicSparseAttentionPolicy.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace zandrel {

DynamicSparseAttentionPolicy::DynamicSparseAttentionPolicy(float thresholdStandardDeviations,
                                                           std::int64_t minimumSequenceLength,
                                                           float denseLeadingStepFraction,
                                                           std::int64_t denseTrailingStepCount,
                                                           std::int64_t denseLeadingLayerCount)
    : thresholdStandardDeviations(thresholdStandardDeviations),
      minimumSequenceLength(minimumSequenceLength),
      denseLeadingStepFraction(denseLeadingStepFraction),
      denseTrailingStepCount(denseTrailingStepCount),
      denseLeadingLayerCount(denseLeadingLayerCount) {
    const bool valid = thresholdStandardDeviations >= 0.0f && minimumSequenceLength > 0 &&
                       denseLeadingStepFraction >= 0.0f && denseLeadingStepFraction <= 1.0f &&
                       denseTrailingStepCount >= 0 && denseLeadingLayerCount >= 0;
    if (!valid) {
        throw std::invalid_argument("DynamicSparseAttentionPolicy: value outside the policy's contract");
    }
}

std::optional<DynamicSparseAttentionRequest> DynamicSparseAttentionPolicy::request(
    std::int64_t stepIndex, std::int64_t stepCount, std::int64_t layerIndex, std::int64_t sequenceLength,
    std::int64_t prefixTokenCount) const {
    if (stepCount <= 0 || stepIndex < 0 || stepIndex >= stepCount || layerIndex < denseLeadingLayerCount ||
        sequenceLength < minimumSequenceLength || prefixTokenCount < 0 ||
        prefixTokenCount >= sequenceLength) {
        return std::nullopt;
    }
    // Multiplied and rounded up in single precision on purpose: 0.2 × 10 is exactly 2 there, where
    // double precision would make it a little more and push the bound to 3.
    const float leadingBound = std::ceil(denseLeadingStepFraction * static_cast<float>(stepCount));
    if (!std::isfinite(leadingBound) ||
        leadingBound > static_cast<float>(std::numeric_limits<std::int64_t>::max())) {
        throw std::invalid_argument("DynamicSparseAttentionPolicy: leading-step bound out of range");
    }
    if (stepIndex < static_cast<std::int64_t>(leadingBound) ||
        stepIndex >= stepCount - denseTrailingStepCount) {
        return std::nullopt;
    }
    return DynamicSparseAttentionRequest{prefixTokenCount, thresholdStandardDeviations};
}

}  // namespace zandrel
