#pragma once

#include <optional>
#include <string_view>

namespace zandrel {

// How the quantized layers compute a long prompt prefill. Only the gdn modes and gateUp target
// particular projections of the 27B hybrid model; the others apply to every eligible projection.
enum class QuantizedPrefillMode {
    reference,
    all,
    gateUp,
    packedSIMD,
    packedTensor,
    gdnTensor,
    gdnLateTensor,
    gdnRepaired
};

// The mode's raw value ("reference", "gate-up", "packed-simd", ...).
std::string_view quantizedPrefillModeName(QuantizedPrefillMode mode) noexcept;

// The mode whose raw value is exactly `name`, or nothing.
std::optional<QuantizedPrefillMode> quantizedPrefillMode(std::string_view name) noexcept;

// Read by the linear-attention layer, which then runs its own late tensor path.
bool usesLateGDNTensor(QuantizedPrefillMode mode) noexcept;

// Read by the transformer forward pass: the mode builds dense weights for each product.
bool materializesWeights(QuantizedPrefillMode mode) noexcept;

}  // namespace zandrel
