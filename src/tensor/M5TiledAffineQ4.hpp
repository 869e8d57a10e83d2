#pragma once

#include <ATen/core/Tensor.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Environment.hpp"
#include "tensor/GroupAffineArithmetic.hpp"
#include "tensor/TaskLocal.hpp"

namespace zandrel {

// The few-row 4-bit affine (group 64) products over weights re-laid out once per layer, in the tiled
// layout or the group-affine layout, with the switches that choose between the two. The
// accelerator kernels are not part of this build: the layouts, switches and dispatch decisions are,
// and a chosen product is computed on the CPU with the same result.
struct M5TiledAffineQ4 {
    struct Weights {
        // The arrays the record was made from; the layer compares them by identity.
        at::Tensor originalWeight;
        at::Tensor originalScales;
        at::Tensor originalBiases;
        bool groupAffineLayout = false;
        // Tiled: [n/32, k/32, 32, 4], entry [b, s, l] the four loaded words of row 32b + l covering
        // inputs 32s..32s+31. Group-packed: [n/32, k/64, 64, 4].
        at::Tensor codes;
        // [n/32, k/64, 32]: entry [b, g, l] belongs to row 32b + l and input group g.
        at::Tensor scales;
        at::Tensor biases;

        // Nothing unless the device qualifies, weight is uint32 [n, k/8] with n a multiple of 64
        // and k a multiple of 64, and scales and biases are bfloat16 [n, k/64].
        static std::optional<Weights> make(const at::Tensor& weight, const at::Tensor& scales,
                                           const at::Tensor& biases);
    };

    // The process-wide settings, read once from the environment.
    struct Configuration {
        // "ZANDREL_Q38_NATIVE_METAL", default off.
        bool nativeExecution = false;
        // The raw text of "ZANDREL_Q38_M5_GROUP_AFFINE".
        std::optional<std::string> configuredLayout;
        // "ZANDREL_Q38_M5_HEAD_TILE_GROUPS" when it is 1, 2, 4 or 8.
        std::optional<std::int64_t> configuredHeadTileGroups;
        // "ZANDREL_Q38_M5_REGISTER_OPERANDS", default off.
        bool registerOperands = false;
        // "ZANDREL_Q38_PREFILL_FFN_ROW_REUSE", default off.
        bool prefillFFNRowReuse = false;

        static Configuration fromEnvironment(const EnvironmentMap& environment);
    };
    static const Configuration& configuration();

    // Per-request overrides of the two layout switches, and the per-request kernel choices.
    struct GroupAffineEnabledOverrideTag {
        using Value = std::optional<bool>;
        static Value defaultValue() noexcept { return std::nullopt; }
    };
    struct GroupAffinePrefillEnabledOverrideTag {
        using Value = std::optional<bool>;
        static Value defaultValue() noexcept { return std::nullopt; }
    };
    struct RegisterOperandsEnabledTag {
        using Value = bool;
        static bool defaultValue() { return configuration().registerOperands; }
    };
    struct PrefillFFNRowReuseTag {
        using Value = bool;
        static bool defaultValue() { return configuration().prefillFFNRowReuse; }
    };
    using GroupAffineEnabledOverride = TaskLocal<GroupAffineEnabledOverrideTag>::Binding;
    using GroupAffinePrefillEnabledOverride = TaskLocal<GroupAffinePrefillEnabledOverrideTag>::Binding;
    using RegisterOperandsBinding = TaskLocal<RegisterOperandsEnabledTag>::Binding;
    using PrefillFFNRowReuseBinding = TaskLocal<PrefillFFNRowReuseTag>::Binding;

    // The override, else on with native execution, else the configured layout ("1", "decode" or
    // "all"), else the request's speculative-decoding defaults.
    static bool groupAffineEnabled(const Configuration& configuration);
    static bool groupAffineEnabled() { return groupAffineEnabled(configuration()); }
    // The override, else the configured layout "all", else the request's defaults.
    static bool groupAffinePrefillEnabled(const Configuration& configuration);
    static bool groupAffinePrefillEnabled() { return groupAffinePrefillEnabled(configuration()); }
    static bool registerOperandsEnabled() { return TaskLocal<RegisterOperandsEnabledTag>::get(); }
    static bool prefillFFNRowReuse() { return TaskLocal<PrefillFFNRowReuseTag>::get(); }

    // A decimal integer with an optional sign, kept when it is 1, 2, 4 or 8.
    static std::optional<std::int64_t> parseHeadTileGroups(std::optional<std::string_view> text);

    // K-partitions when the caller leaves them open.
    static std::int64_t automaticSplits(std::int64_t inputSize, std::int64_t outputSize, std::int64_t rows);
    // SIMD groups per threadgroup when the caller leaves them open; the output head has its own.
    static std::int64_t automaticTileGroups(std::int64_t inputSize, std::int64_t outputSize,
                                            const Configuration& configuration);
    // The group-affine kernels' K-partitions for the target model's projections.
    static std::int64_t groupAffinePartitionCount(std::int64_t inputSize, std::int64_t outputSize,
                                                  std::int64_t rows) noexcept;
    // Banks of 16 prompt rows one prefill threadgroup reuses each unpacked operand for.
    static std::int64_t prefillFFNRowTiles(std::int64_t width, std::int64_t input, std::int64_t output);

    enum class Kernel { tiled, registerOperands, groupAffine, groupAffinePrefillRows };

    // The dispatch matmul() makes.
    struct Plan {
        Kernel kernel = Kernel::tiled;
        std::int64_t splits = 1;
        std::int64_t tileGroups = 2;
        std::int64_t rowTiles = 1;
        std::int64_t rows = 0;
        // 8 or 16 for the tiled kernels; rows rounded up to 16 for the group-affine ones.
        std::int64_t paddedRows = 0;
        std::array<std::int64_t, 3> grid{};
        std::array<std::int64_t, 3> threadgroup{};
        // Float partials per split, summed by a reduction before the bfloat16 result.
        bool reducesFloatPartials = false;
        bool operator==(const Plan&) const = default;
    };

    // Nothing when the weights' layout no longer matches the switch or the input does not qualify.
    static std::optional<Plan> matmulPlan(const at::Tensor& x, const Weights& weights,
                                          std::optional<std::int64_t> splits = std::nullopt,
                                          std::optional<std::int64_t> tileGroups = std::nullopt);

    // x · Wᵀ in bfloat16, shaped like x with the last dimension n; nothing when matmulPlan is.
    static std::optional<at::Tensor> matmul(
        const at::Tensor& x, const Weights& weights, std::optional<std::int64_t> splits = std::nullopt,
        std::optional<std::int64_t> tileGroups = std::nullopt,
        GroupAffineArithmetic arithmetic = GroupAffineArithmetic::standard);

    // silu(x · gateᵀ) × (x · upᵀ) in bfloat16; nothing when the layouts no longer match the switch,
    // the two weights differ in shape or the input does not qualify.
    static std::optional<at::Tensor> swiglu(const at::Tensor& x, const Weights& gate, const Weights& up);

    // The group-affine form: the input as [rows, k] and its per-group sums.
    struct GroupLayout {
        at::Tensor input;
        // float32 [k/64, bankRows], zero beyond the input's rows.
        at::Tensor sums;
        std::int64_t bankRows = 0;
        std::int64_t rows = 0;
        std::int64_t outputSize = 0;
        std::vector<std::int64_t> outputShape;
    };
    static std::optional<GroupLayout> groupLayout(const at::Tensor& x, const Weights& weights,
                                                  std::int64_t splits);

    // y = Σ_g (s·D + b·S) per output, D the group's dot product and S its input sum, in `arithmetic`,
    // split over `splits` partitions that are added in order.
    static std::optional<at::Tensor> groupAffineProjection(const at::Tensor& x, const Weights& weights,
                                                           std::int64_t splits,
                                                           GroupAffineArithmetic arithmetic);
    static std::optional<at::Tensor> groupAffineSwiGLU(const at::Tensor& x, const Weights& gate,
                                                       const Weights& up);

    // The group-packed code layout: the word and nibble that hold element i (0..63) of a lane.
    struct NibblePosition {
        std::int64_t word = 0;
        std::int64_t nibble = 0;
        bool operator==(const NibblePosition&) const = default;
    };
    static NibblePosition groupPackedPosition(std::int64_t element) noexcept;
    // The right-operand values a lane unpacks from its eight words: code, less 8 unless standard.
    static std::array<std::int32_t, 64> unpackGroupPackedLane(const std::array<std::uint32_t, 8>& words,
                                                              GroupAffineArithmetic arithmetic) noexcept;
    // Loaded words [n, k/8] in the group-packed layout [n/32, k/64, 64, 4].
    static at::Tensor groupPackedCodes(const at::Tensor& weight);
};

}  // namespace zandrel
