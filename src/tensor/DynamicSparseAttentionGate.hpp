#pragma once

namespace zandrel {

// How far the routed kernel with every block exact strays from dense attention on a few sampled
// queries; all errors are over the sampled outputs.
struct DynamicSparseAttentionGate {
    float maximumAbsoluteError = 0.0f;
    float meanAbsoluteError = 0.0f;
    float maximumRelativeError = 0.0f;
    float meanRelativeError = 0.0f;
    float relativeL2Error = 0.0f;
    bool passed = false;

    bool operator==(const DynamicSparseAttentionGate&) const = default;
};

}  // namespace zandrel
