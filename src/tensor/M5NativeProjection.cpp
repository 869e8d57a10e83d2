#include "tensor/M5NativeProjection.hpp"

#include <stdexcept>

namespace zandrel {

std::int64_t M5NativeProjection::defaultSplits(std::int64_t inputSize, std::int64_t outputSize) noexcept {
    if (inputSize == 5120 && (outputSize == 17408 || outputSize == 16384)) {
        return 2;
    }
    if ((inputSize == 5120 && outputSize == 14336) ||
        ((inputSize == 6144 || inputSize == 17408) && outputSize == 5120)) {
        return 4;
    }
    return 1;
}

M5NativeProjection::M5NativeProjection(std::int64_t inputSize, std::int64_t outputSize,
                                       GroupAffineArithmetic arithmetic,
                                       std::optional<std::int64_t> partitionCount,
                                       std::optional<SkippedRows> skippingOutputRows)
    : inputSize_(inputSize),
      outputSize_(outputSize),
      projectedSize_(outputSize),
      splits_(partitionCount.value_or(defaultSplits(inputSize, outputSize))),
      arithmetic_(arithmetic),
      skipped_(skippingOutputRows) {
    requireNative(inputSize >= 512 && inputSize % 512 == 0,
                  "native projection inputs are a positive multiple of 512");
    requireNative(outputSize > 0 && outputSize % 64 == 0, "native projection outputs are a multiple of 64");
    if (skipped_) {
        const std::int64_t length = skipped_->upper - skipped_->lower;
        requireNative(skipped_->lower % 32 == 0 && skipped_->upper % 32 == 0 && 0 <= skipped_->lower &&
                          length > 0 && skipped_->upper <= outputSize && length < outputSize,
                      "skipped output rows lie on multiples of 32 inside the outputs and leave some");
        projectedSize_ = outputSize - length;
    }
    requireNative(splits_ == 1 || splits_ == 2 || splits_ == 4 || splits_ == 8,
                  "partition counts are 1, 2, 4 or 8");
    requireNative(inputSize % (64 * splits_) == 0 && inputSize / splits_ >= 512,
                  "each partition takes at least 512 inputs in whole groups");
    function_ = "pelio_native_affine_" + std::to_string(inputSize) + "_" + std::to_string(outputSize);
}

std::int64_t M5NativeProjection::weightRow(std::int64_t outputColumn) const noexcept {
    if (skipped_ && outputColumn >= skipped_->lower) {
        return outputColumn + (skipped_->upper - skipped_->lower);
    }
    return outputColumn;
}

void M5NativeProjection::encode(M5NativeEncoder& encoder, const M5NativeBuffer& input,
                                const M5NativeBuffer& sums, const M5NativeBuffer& output,
                                const M5NativeFFN::Projection& weights, std::int64_t rows,
                                std::int64_t inputOffset, std::int64_t outputOffset,
                                M5NativeHazards* hazards) const {
    const auto rowCount = nativeRowCount(9, rows);
    requireNative(weights.outputSize() == outputSize_ && weights.inputSize() == inputSize_,
                  "the weights do not have the projection's shape");
    const std::int64_t inputBytes = rows * inputSize_ * 2;
    const std::int64_t outputBytes = nativeBankRows(rows) * projectedSize_ * 2;
    requireNative(inputOffset >= 0 && outputOffset >= 0 && inputOffset + inputBytes <= input.length() &&
                      outputOffset + outputBytes <= output.length(),
                  "the projection's buffers do not hold its rows");
    M5NativeDispatch dispatch;
    dispatch.function = function_;
    M5NativeFFN::bindProjection(dispatch, 0, weights);
    M5NativeFFN::bindProjection(dispatch, 3, weights);
    dispatch.buffers.push_back({6, &input, inputOffset});
    dispatch.buffers.push_back({7, &sums, 0});
    dispatch.buffers.push_back({8, &output, outputOffset});
    dispatch.values = {rowCount};
    dispatch.grid = {projectedSize_ / 32, (rows + 15) / 16, 1};
    dispatch.threadgroup = {32 * splits_, 1, 1};
    M5NativeHazards::encode(
        encoder, hazards, dispatch,
        {M5NativeHazards::Access(input, inputOffset, inputBytes), M5NativeHazards::Access(sums)},
        {M5NativeHazards::Access(output, outputOffset, outputBytes)});
}

}  // namespace zandrel
