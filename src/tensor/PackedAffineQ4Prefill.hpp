#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tensor/AcceleratorKernelLaunch.hpp"

namespace zandrel {

// The product of a long block of prompt rows with an affine 4-bit group-64 weight that never holds
// the dense weight. Gives nothing when the route does not apply. The accelerator kernels are not
// part of this build: the decision is, and a chosen product is computed on the CPU with the same
// mathematical result.
struct PackedAffineQ4Prefill {
    enum class Engine { simd, tensor, wideTensor, repairedTensor };

    static constexpr std::string_view kSIMDKernel = "pelio_packed_q4_prefill_simd_v3";
    static constexpr std::string_view kTensorKernel = "pelio_packed_q4_prefill_tensor_v1";
    static constexpr std::string_view kRoundingKernel = "pelio_gdn_prefill_rounding";
    static constexpr std::string_view kRepairKernel = "pelio_gdn_prefill_repair";

    struct Plan {
        Engine engine = Engine::simd;
        // Rows of x and the rows the kernels run on (rows for simd, else rounded up to tileM with zero
        // rows appended, since the tensor kernels do not bound-check rows).
        std::int64_t rows = 0;
        std::int64_t paddedRows = 0;
        std::int64_t inputSize = 0;
        std::int64_t outputSize = 0;
        // One launch, or for repairedTensor the rounding kernel then the repair kernel.
        std::vector<AcceleratorKernelLaunch> launches;
        bool operator==(const Plan&) const = default;
    };

    // What matmul runs, or nothing when the device, types, shapes or tiles (32 or 64 each) do not
    // qualify.
    static std::optional<Plan> plan(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                                    const at::Tensor& biases, Engine engine, std::int64_t tileM,
                                    std::int64_t tileN);

    static std::optional<at::Tensor> matmul(const at::Tensor& x, const at::Tensor& weight,
                                            const at::Tensor& scales, const at::Tensor& biases, Engine engine,
                                            std::int64_t tileM, std::int64_t tileN);

    // The rounding kernel's verdict on one float32 accumulator: its bfloat16 rounding could depend on
    // the order of accumulation when it is not finite or lies within peak · 2^-17 of the midpoint
    // between the two bfloat16 values around it (peak: the largest magnitude it passed through).
    static bool roundingNeedsRepair(float value, float peak) noexcept;

    // The rounding kernel's output word: the bfloat16 bits of value (rounded to nearest even) in bits
    // 0 to 15 and the repair flag in bit 16.
    static std::uint32_t roundingRecord(float value, float peak) noexcept;

    // The columns one repair threadgroup recomputes for its block of rounding records [8, columns]
    // (int32 words, columns at most 256): those flagged in any of the 8 rows, in ascending order, in
    // batches of 8.
    struct RepairBlock {
        std::vector<std::int64_t> columns;
        std::int64_t batches = 0;
        bool operator==(const RepairBlock&) const = default;
    };
    static RepairBlock repairBlock(const at::Tensor& records);
};

}  // namespace zandrel
