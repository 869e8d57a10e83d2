#pragma once

#include <optional>
#include <string_view>

namespace zandrel {

// How the codes of a quantized weight turn back into values: affine groups (scale × code + bias,
// AffineQuantization.hpp) or one of the floating-point modes, whose codes are small floats times a
// shared byte scale (MicroscalingQuantization.hpp).
enum class QuantizationMode { affine, mxfp4, mxfp8, nvfp4 };

// The mode's name as checkpoints spell it ("affine", "mxfp4", ...).
std::string_view quantizationModeName(QuantizationMode mode) noexcept;

// The mode spelled `name`, or nothing.
std::optional<QuantizationMode> quantizationMode(std::string_view name) noexcept;

}  // namespace zandrel
