#pragma once

#include <cstdint>

namespace zandrel {

// One attention call the policy lets the sparse route take.
struct DynamicSparseAttentionRequest {
    // Leading conditioning tokens of the sequence, which always get exact attention.
    std::int64_t prefixTokenCount = 0;
    // How many standard deviations above its row's mean a key block must score to be routed.
    float thresholdStandardDeviations = 1.0f;

    bool operator==(const DynamicSparseAttentionRequest&) const = default;
};

}  // namespace zandrel
