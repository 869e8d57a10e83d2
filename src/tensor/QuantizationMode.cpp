#include "tensor/QuantizationMode.hpp"

#include <array>
#include <utility>

namespace zandrel {

namespace {

constexpr std::array<std::pair<QuantizationMode, std::string_view>, 4> kNames{{
    {QuantizationMode::affine, "affine"},
    {QuantizationMode::mxfp4, "mxfp4"},
    {QuantizationMode::mxfp8, "mxfp8"},
    {QuantizationMode::nvfp4, "nvfp4"},
}};

}  // namespace

std::string_view quantizationModeName(QuantizationMode mode) noexcept {
    for (const auto& [candidate, name] : kNames) {
        if (candidate == mode) {
            return name;
        }
    }
    return "affine";
}

std::optional<QuantizationMode> quantizationMode(std::string_view name) noexcept {
    for (const auto& [mode, candidate] : kNames) {
        if (candidate == name) {
            return mode;
        }
    }
    return std::nullopt;
}

}  // namespace zandrel
