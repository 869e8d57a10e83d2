#pragma once

namespace zandrel {

// How a draft tree weighs its edge scores: raw scores are (edge × edgeWeight + unary) ÷ temperature.
struct DFlash2TreeCalibration {
    float temperature = 1.0F;
    float edgeWeight = 1.0F;

    bool operator==(const DFlash2TreeCalibration&) const = default;

    // The scores as the network produces them.
    static constexpr DFlash2TreeCalibration reference() noexcept { return {1.0F, 1.0F}; }
    // Flatter scores with lighter edges, for draft models whose calibrated-scores switch is on.
    static constexpr DFlash2TreeCalibration candidate() noexcept { return {1.5F, 0.6F}; }
};

}  // namespace zandrel
