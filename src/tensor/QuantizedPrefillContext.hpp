#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <variant>

#include "tensor/PackedAffineQ4Prefill.hpp"
#include "tensor/QuantizationMode.hpp"
#include "tensor/QuantizedPrefillMode.hpp"
#include "tensor/TaskLocal.hpp"

namespace zandrel {

// The prefill mode the running request bound around its prompt pass, and the product it picks for
// one quantized projection.
struct QuantizedPrefillContext {
    struct ModeTag {
        using Value = QuantizedPrefillMode;
        static QuantizedPrefillMode defaultValue() noexcept { return QuantizedPrefillMode::reference; }
    };

    using ModeBinding = TaskLocal<ModeTag>::Binding;

    static QuantizedPrefillMode mode() { return TaskLocal<ModeTag>::get(); }

    // Dequantize the weight to bfloat16 and multiply densely.
    struct Dense {
        bool operator==(const Dense&) const = default;
    };
    // The packed prefill product with this engine and tile.
    struct Packed {
        PackedAffineQ4Prefill::Engine engine;
        std::int64_t tileM = 64;
        std::int64_t tileN = 64;
        bool operator==(const Packed&) const = default;
    };
    // monostate: the mode gives the layer no product for this projection.
    using Plan = std::variant<std::monostate, Dense, Packed>;

    // What projection() does for these arguments under the bound mode and the current device.
    static Plan plan(const at::Tensor& x, const at::Tensor& weight, const std::optional<at::Tensor>& biases,
                     std::int64_t groupSize, std::int64_t bits, QuantizationMode mode);

    // The prefill product of x with the quantized weight, or nothing when the bound mode does not
    // apply (then the layer takes its next route). `mode` is the weight's quantization mode.
    static std::optional<at::Tensor> projection(const at::Tensor& x, const at::Tensor& weight,
                                                const at::Tensor& scales,
                                                const std::optional<at::Tensor>& biases,
                                                std::int64_t groupSize, std::int64_t bits,
                                                QuantizationMode mode);
};

}  // namespace zandrel
