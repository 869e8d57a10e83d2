#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tensor/GroupAffineArithmetic.hpp"
#include "tensor/M5NativeEncoder.hpp"
#include "tensor/M5NativeFFN.hpp"
#include "tensor/M5NativeHazards.hpp"

namespace zandrel {

// One graph-free group-affine 4-bit projection of any size and row count, optionally passing over a
// range of weight rows (a vocabulary slice nobody samples), encoded into the caller's encoder.
class M5NativeProjection {
public:
    // Half-open range of weight rows left out of the computation and the output.
    struct SkippedRows {
        std::int64_t lower = 0;
        std::int64_t upper = 0;
    };

    // Preconditions (std::invalid_argument): inputSize a positive multiple of 512, outputSize a
    // multiple of 64, a skipped range on multiples of 32 inside the outputs and shorter than them, a
    // partition count of 1, 2, 4 or 8 that leaves at least 512 inputs, a multiple of 64, per partition.
    M5NativeProjection(std::int64_t inputSize, std::int64_t outputSize,
                       GroupAffineArithmetic arithmetic = GroupAffineArithmetic::standard,
                       std::optional<std::int64_t> partitionCount = std::nullopt,
                       std::optional<SkippedRows> skippingOutputRows = std::nullopt);

    // The K-partitions of the target model's projections for any row count.
    static std::int64_t defaultSplits(std::int64_t inputSize, std::int64_t outputSize) noexcept;

    std::int64_t inputSize() const noexcept { return inputSize_; }
    std::int64_t outputSize() const noexcept { return outputSize_; }
    std::int64_t projectedSize() const noexcept { return projectedSize_; }
    std::int64_t splits() const noexcept { return splits_; }
    GroupAffineArithmetic arithmetic() const noexcept { return arithmetic_; }
    const std::string& function() const noexcept { return function_; }

    // The weight row an output column reads: the skipped rows' packed blocks are passed over.
    std::int64_t weightRow(std::int64_t outputColumn) const noexcept;

    // input: bfloat16 [rows, inputSize] from inputOffset; sums: float32 [inputSize/64, bankRows];
    // output: bfloat16 [rows rounded up to 16, projectedSize] from outputOffset.
    void encode(M5NativeEncoder& encoder, const M5NativeBuffer& input, const M5NativeBuffer& sums,
                const M5NativeBuffer& output, const M5NativeFFN::Projection& weights, std::int64_t rows,
                std::int64_t inputOffset = 0, std::int64_t outputOffset = 0,
                M5NativeHazards* hazards = nullptr) const;

private:
    std::int64_t inputSize_;
    std::int64_t outputSize_;
    std::int64_t projectedSize_;
    std::int64_t splits_;
    GroupAffineArithmetic arithmetic_;
    std::optional<SkippedRows> skipped_;
    std::string function_;
};

}  // namespace zandrel
