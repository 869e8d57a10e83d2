#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tensor/M5NativeDevice.hpp"
#include "tensor/M5NativeEncoder.hpp"
#include "tensor/M5NativeFFN.hpp"
#include "tensor/M5NativeHazards.hpp"
#include "tensor/M5NativeSmallProjection.hpp"

namespace zandrel {

// The gated delta-net input projection (5120 → 16384, 16 rows) through the fast group-affine kernel,
// then a repair pass that recomputes in the serial kernel's order every output whose float value lies
// near a bfloat16 rounding midpoint, so those outputs round exactly as the serial projection's do.
// The kernel bodies are not part of this build; the flag rule, cell lists, repair and dispatches are.
class M5NativeGDNRepair {
public:
    static constexpr std::int64_t inputSize = 5120;
    static constexpr std::int64_t outputSize = 16384;
    static constexpr std::int64_t rows = 16;
    static constexpr std::int64_t blocks = outputSize / 32;
    static constexpr std::int64_t countsBytes = blocks * 4;
    static constexpr std::int64_t cellsBytes = blocks * 512 * 2;
    static constexpr const char* candidatesFunction = "pelio_gdn_candidates";
    static constexpr const char* repairFunction = "pelio_gdn_repair";

    // Throws M5NativeError allocation when the counts or cells buffer cannot be made.
    explicit M5NativeGDNRepair(M5NativeDevice& device, bool narrowMargin = false);

    bool narrowMargin() const noexcept { return narrowMargin_; }
    const std::shared_ptr<M5NativeBuffer>& counts() const noexcept { return counts_; }
    const std::shared_ptr<M5NativeBuffer>& cells() const noexcept { return cells_; }

    // |m − mid| ≤ margin × (1 + m) for m = |value| and mid halfway between m's bfloat16 truncation
    // and the next bfloat16 value; margin 4e-6 when narrow, else 1e-5.
    static bool flagged(float value, bool narrowMargin) noexcept;

    // The flagged cells (row × 32 + column within the block) of float32 values [16, 32·blocks], per
    // block of 32 columns, in increasing cell order.
    struct CandidateCells {
        std::vector<std::uint32_t> counts;
        std::vector<std::vector<std::uint16_t>> cells;
    };
    static CandidateCells candidateCells(const at::Tensor& values, bool narrowMargin);

    // The bfloat16 result: each flagged output rounded from the serial value, every other one from
    // the fast value (both float32 of one shape).
    static at::Tensor repaired(const at::Tensor& fast, const at::Tensor& serial, bool narrowMargin);

    // input: bfloat16 [16, 5120] from offset 0; sums: its group sums; output: bfloat16 [16, 16384]
    // from `offset`. The tracker is required: the two passes share the scratch buffers.
    void encode(M5NativeEncoder& encoder, const M5NativeBuffer& input, const M5NativeBuffer& sums,
                const M5NativeBuffer& output, std::int64_t offset,
                const M5NativeSmallProjection::Weights& serial, const M5NativeFFN::Projection& packed,
                M5NativeHazards& hazards) const;

private:
    bool narrowMargin_;
    std::shared_ptr<M5NativeBuffer> counts_;
    std::shared_ptr<M5NativeBuffer> cells_;
};

}  // namespace zandrel
