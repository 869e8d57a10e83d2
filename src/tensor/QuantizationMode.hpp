#pragma once

#include <optional>
#include <string_view>

namespace zandrel {

// How the codes of a quantized weight turn back into values. Only affine groups (scale × code +
// bias) are computed here; the floating-point modes are named so that a layer or configuration that
// carries one can say so, and computing with them fails with QuantizationError (unsupportedMode).
enum class QuantizationMode { affine, mxfp4, mxfp8, nvfp4 };

// The mode's name as checkpoints spell it ("affine", "mxfp4", ...).
std::string_view quantizationModeName(QuantizationMode mode) noexcept;

// The mode spelled `name`, or nothing.
std::optional<QuantizationMode> quantizationMode(std::string_view name) noexcept;

}  // namespace zandrel
