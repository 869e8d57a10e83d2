#pragma once

#include <ATen/core/Tensor.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"
#include "tensor/AcceleratorKernelLaunch.hpp"
#include "tensor/QuantizationMode.hpp"

namespace zandrel {

// Products of 2 to 32 rows with an affine 4-bit group-64 weight in which a row computed within the
// batch equals the same row computed alone. Gives nothing when the route does not apply; the
// caller then takes the general quantized product. The accelerator kernels are not part of this
// build: the decision is, and a chosen product is computed on the CPU by the quantized product,
// whose rows are likewise independent of the batch.
struct SmallBatchAffineQMV {
    // How many output rows one group of lanes computes in the eight-row variant.
    enum class EightRowGrouping { ungrouped, fourRows, twoRows, oneRow };

    static constexpr std::string_view kSmallBatchKernel = "pelio_affine4_g64_small_batch_qmv_v1";
    static constexpr std::string_view kEightRowKernel = "pelio_affine4_g64_eight_row_qmv_v1";
    static constexpr std::string_view kExactRowsKernel = "pelio_affine4_g64_exact_rows_qmv_v1";

    // The environment settings, read once per process.
    struct Configuration {
        // "ZANDREL_Q38_EXACT_WIDE_Q4": off disables the route.
        bool enabled = true;
        // "ZANDREL_Q38_EXACT_WIDE_Q4_SHAPES": replaces the built-in shape keys when set and non-empty.
        std::optional<std::set<std::string>> shapes;
        // "ZANDREL_Q38_EXACT_Q4_HEAD_OUTPUT_ROWS": the grouping of the 5120 → 248320 output head.
        EightRowGrouping headGrouping = EightRowGrouping::ungrouped;

        static Configuration fromEnvironment(const EnvironmentMap& environment);
    };
    static const Configuration& configuration();

    // The replacement shape set a value describes: trimmed, split at commas, empty pieces dropped and
    // the others kept as written; nothing for an empty value.
    static std::optional<std::set<std::string>> parseShapes(std::string_view text);
    // 4, 2 and 1 (a decimal integer, optionally signed) select four, two and one rows per group of
    // lanes; anything else none.
    static EightRowGrouping parseHeadGrouping(std::optional<std::string_view> text);

    // "N" "x" "K" in decimal.
    static std::string shapeKey(std::int64_t outputSize, std::int64_t inputSize);
    static const std::set<std::string>& builtInShapes();
    // Rows per input group for a batch of 2 to 32 rows (chosen so that no group is left with a
    // single row); 0 for any other count.
    static std::int64_t inputsPerGroup(std::int64_t rows) noexcept;
    // Output rows per group of lanes: 4, 2, 1, or 0 when ungrouped.
    static std::int64_t rowsPerGroup(EightRowGrouping grouping) noexcept;

    enum class Kernel {
        // Output counts that are not a positive multiple of 8: each row through the quantized product.
        perRow,
        exactRows,
        smallBatch,
        eightRow,
    };
    struct Plan {
        Kernel kernel = Kernel::perRow;
        std::int64_t rows = 0;
        // The kernel dispatch; none for perRow.
        std::optional<AcceleratorKernelLaunch> launch;
        bool operator==(const Plan&) const = default;
    };

    // What matmul runs, or nothing when the route does not apply.
    static std::optional<Plan> plan(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                                    const at::Tensor& biases, std::int64_t groupSize, std::int64_t bits,
                                    QuantizationMode mode, std::optional<EightRowGrouping> eightRowGrouping,
                                    const Configuration& configuration);

    static std::optional<at::Tensor> matmul(const at::Tensor& x, const at::Tensor& weight,
                                            const at::Tensor& scales, const at::Tensor& biases,
                                            std::int64_t groupSize, std::int64_t bits, QuantizationMode mode,
                                            std::optional<EightRowGrouping> eightRowGrouping = std::nullopt);
};

}  // namespace zandrel
