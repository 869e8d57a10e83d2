#include "tensor/QuantizedPrefillMode.hpp"

#include <array>
#include <utility>

namespace zandrel {
namespace {

constexpr std::array<std::pair<QuantizedPrefillMode, std::string_view>, 8> kNames{{
    {QuantizedPrefillMode::reference, "reference"},
    {QuantizedPrefillMode::all, "all"},
    {QuantizedPrefillMode::gateUp, "gate-up"},
    {QuantizedPrefillMode::packedSIMD, "packed-simd"},
    {QuantizedPrefillMode::packedTensor, "packed-tensor"},
    {QuantizedPrefillMode::gdnTensor, "gdn-tensor"},
    {QuantizedPrefillMode::gdnLateTensor, "gdn-late-tensor"},
    {QuantizedPrefillMode::gdnRepaired, "gdn-repaired"},
}};

}  // namespace

std::string_view quantizedPrefillModeName(QuantizedPrefillMode mode) noexcept {
    for (const auto& [candidate, name] : kNames) {
        if (candidate == mode) {
            return name;
        }
    }
    return "reference";
}

std::optional<QuantizedPrefillMode> quantizedPrefillMode(std::string_view name) noexcept {
    for (const auto& [mode, candidate] : kNames) {
        if (candidate == name) {
            return mode;
        }
    }
    return std::nullopt;
}

bool usesLateGDNTensor(QuantizedPrefillMode mode) noexcept {
    return mode == QuantizedPrefillMode::gdnLateTensor || mode == QuantizedPrefillMode::gdnRepaired;
}

bool materializesWeights(QuantizedPrefillMode mode) noexcept {
    return mode == QuantizedPrefillMode::all || mode == QuantizedPrefillMode::gateUp;
}

}  // namespace zandrel
