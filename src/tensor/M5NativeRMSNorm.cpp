#include "tensor/M5NativeRMSNorm.hpp"

#include <ATen/ATen.h>

#include <array>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "tensor/M5NativeError.hpp"
#include "tensor/M5NativeSmallProjection.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kRowBytes = M5NativeRMSNorm::width * 2;
constexpr std::int64_t kSimdWidth = 32;

float toBFloat16(float value) {
    return static_cast<float>(c10::BFloat16(value));
}

// The per-thread, per-SIMD-group, then per-threadgroup order of the kernel's sum of squares.
float sumOfSquares(const float* values) {
    std::array<float, M5NativeRMSNorm::threads / kSimdWidth> groups{};
    for (std::int64_t thread = 0; thread < M5NativeRMSNorm::threads; ++thread) {
        float accumulator = 0.0F;
        for (const std::int64_t base : {std::int64_t{0}, std::int64_t{4096}}) {
            for (std::int64_t i = 0; i < 4; ++i) {
                const std::int64_t column = base + 4 * thread + i;
                if (column < M5NativeRMSNorm::width) {
                    accumulator += values[column] * values[column];
                }
            }
        }
        groups[static_cast<std::size_t>(thread / kSimdWidth)] += accumulator;
    }
    float total = 0.0F;
    for (const float group : groups) {
        total += group;
    }
    return total;
}

}  // namespace

std::string M5NativeRMSNorm::sourcePrefix() const {
    return std::string("#define PELIO_QMV_SUMS ") + (smallProjectionSums_ ? "1" : "0") + "\n";
}

void M5NativeRMSNorm::checkPipelineThreads(std::int64_t maximumThreadsPerThreadgroup) {
    if (maximumThreadsPerThreadgroup < threads) {
        throw M5NativeError(M5NativeErrorCase::threadgroupGeometry,
                            "the RMS normalisation needs threadgroups of 1024 threads");
    }
}

void M5NativeRMSNorm::encode(M5NativeEncoder& encoder, const Buffers& buffers, std::int64_t rows,
                             float epsilon, M5NativeHazards* hazards) const {
    using Access = M5NativeHazards::Access;
    const auto rowCount = nativeRowCount(7, rows);
    const std::int64_t bytes = rows * kRowBytes;
    const Access inputRange(*buffers.input, buffers.inputOffset, bytes);
    std::vector<Access> reads{inputRange};
    if (buffers.residual != nullptr) {
        reads.emplace_back(*buffers.residual, 0, bytes);
    }
    M5NativeDispatch dispatch;
    dispatch.function = function;
    dispatch.buffers = {{0, buffers.input, buffers.inputOffset},
                        {1, buffers.residual != nullptr ? buffers.residual : buffers.input, 0},
                        {2, buffers.weight, buffers.weightOffset},
                        {3, buffers.combined, buffers.combinedOffset},
                        {4, buffers.normalized, buffers.normalizedOffset},
                        {5, buffers.sums, 0}};
    dispatch.values = {
        {6, {std::bit_cast<std::uint32_t>(epsilon)}}, rowCount, {8, {buffers.residual != nullptr ? 1U : 0U}}};
    dispatch.grid = {nativeBankRows(rows), 1, 1};
    dispatch.threadgroup = {threads, 1, 1};
    M5NativeHazards::encode(
        encoder, hazards, dispatch, reads,
        {Access(*buffers.combined, buffers.combinedOffset, bytes),
         Access(*buffers.normalized, buffers.normalizedOffset, bytes), Access(*buffers.sums)});
}

M5NativeRMSNorm::Result M5NativeRMSNorm::reference(const at::Tensor& x,
                                                   const std::optional<at::Tensor>& residual,
                                                   const at::Tensor& weight, float epsilon) const {
    if (x.dim() != 2 || x.size(1) != width || weight.numel() != width ||
        (residual && residual->sizes() != x.sizes())) {
        throw std::invalid_argument("the RMS normalisation takes rows of 5120 values");
    }
    const std::int64_t rows = x.size(0);
    const std::int64_t bankRows = nativeBankRows(rows);
    at::Tensor combined = x.to(at::kBFloat16);
    if (residual) {
        combined = (x.to(at::kFloat) + residual->to(at::kFloat)).to(at::kBFloat16);
    }
    const at::Tensor values = combined.to(at::kFloat).contiguous();
    const at::Tensor scale = weight.to(at::kBFloat16).to(at::kFloat).contiguous();
    at::Tensor normalized = at::zeros({bankRows, width}, at::kFloat);
    const float* in = values.data_ptr<float>();
    const float* w = scale.data_ptr<float>();
    float* out = normalized.data_ptr<float>();
    for (std::int64_t row = 0; row < rows; ++row) {
        const float* v = in + row * width;
        const float inverse = 1.0F / std::sqrt(sumOfSquares(v) / static_cast<float>(width) + epsilon);
        for (std::int64_t column = 0; column < width; ++column) {
            out[row * width + column] = toBFloat16(w[column] * toBFloat16(v[column] * inverse));
        }
    }
    Result result;
    result.combined = combined;
    result.normalized = normalized.slice(0, 0, rows).to(at::kBFloat16);
    if (smallProjectionSums_) {
        result.sums = M5NativeSmallProjection::rowQuadSums(normalized);
    } else {
        result.sums = at::zeros({width / 64, bankRows}, at::kFloat);
        float* sums = result.sums.data_ptr<float>();
        for (std::int64_t row = 0; row < rows; ++row) {
            for (std::int64_t group = 0; group < width / 64; ++group) {
                float total = 0.0F;
                for (std::int64_t i = 0; i < 64; ++i) {
                    total += out[row * width + group * 64 + i];
                }
                sums[group * bankRows + row] = total;
            }
        }
    }
    return result;
}

}  // namespace zandrel
