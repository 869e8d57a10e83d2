#include "tensor/QuantizedMatmul.hpp"

#include <ATen/ops/empty.h>
#include <ATen/ops/mm.h>
#include <c10/core/ScalarType.h>

#include <vector>

#include "tensor/AffineQuantization.hpp"
#include "tensor/kernels/AffineDequantize.hpp"
#include "tensor/kernels/AffineKernelPath.hpp"
#include "tensor/kernels/AffineQmvAvx2.hpp"
#include "tensor/kernels/AffineQmvPortable.hpp"
#include "tensor/kernels/AffineQmvProblem.hpp"
#include "tensor/kernels/KernelThreads.hpp"

namespace zandrel {

namespace {

// Float32 values per dequantized prefill tile: large enough for the BLAS to run at full speed,
// small enough that a vocabulary-sized weight never exists densely.
constexpr std::int64_t kPrefillTileValues = std::int64_t{1} << 24;
constexpr std::int64_t kMinimumPrefillTileRows = 64;
// Pieces of output rows per thread: a thread that falls behind on a busy machine leaves its later
// pieces to the others.
constexpr std::int64_t kPiecesPerThread = 4;

std::optional<AffineScaleType> affineScaleType(at::ScalarType type) {
    switch (type) {
        case at::kFloat:
            return AffineScaleType::float32;
        case at::kHalf:
            return AffineScaleType::float16;
        case at::kBFloat16:
            return AffineScaleType::bfloat16;
        default:
            return std::nullopt;
    }
}

bool isSupportedWidth(std::int64_t bits) {
    return bits == 2 || bits == 3 || bits == 4 || bits == 5 || bits == 6 || bits == 8;
}

bool isSupportedGroupSize(std::int64_t groupSize) {
    return groupSize == 32 || groupSize == 64 || groupSize == 128;
}

// Whether the kernels can take these arguments as they are; anything else, including every
// argument that must be refused, is left to the reference path.
bool kernelsApply(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                  const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits,
                  QuantizationMode mode, const std::optional<at::Tensor>& globalScale) {
    if (mode != QuantizationMode::affine || !biases.has_value() || !biases->defined() ||
        (globalScale.has_value() && globalScale->defined()) || !isSupportedWidth(bits) ||
        !isSupportedGroupSize(groupSize) || weight.dim() != 2 || weight.scalar_type() != at::kInt) {
        return false;
    }
    const std::int64_t inputs = weight.size(1) * 32 / bits;
    if ((weight.size(1) * 32) % bits != 0 || inputs % groupSize != 0 || inputs == 0 || weight.size(0) == 0) {
        return false;
    }
    const std::vector<std::int64_t> scaleShape{weight.size(0), inputs / groupSize};
    return scales.sizes() == at::IntArrayRef(scaleShape) && biases->sizes() == scales.sizes() &&
           biases->scalar_type() == scales.scalar_type() &&
           affineScaleType(scales.scalar_type()).has_value() &&
           affineScaleType(x.scalar_type()).has_value() && x.dim() >= 1 && x.size(-1) == inputs &&
           x.numel() > 0;
}

// Per input row and group, Σ x in the group's natural order: shared by both kernels so that they
// differ only in how they form Σ x·code.
std::vector<float> groupSumsOfX(const float* x, std::int64_t rows, std::int64_t inputs,
                                std::int64_t groupSize) {
    std::vector<float> sums(static_cast<std::size_t>(rows * (inputs / groupSize)));
    for (std::size_t index = 0; index < sums.size(); ++index) {
        const float* group = x + static_cast<std::int64_t>(index) * groupSize;
        float sum = 0.0F;
        for (std::int64_t k = 0; k < groupSize; ++k) {
            sum += group[k];
        }
        sums[index] = sum;
    }
    return sums;
}

void matvec(const AffinePackedWeight& weight, const at::Tensor& x, at::Tensor& out) {
    const std::int64_t rows = x.size(0);
    const std::vector<float> sums = groupSumsOfX(x.data_ptr<float>(), rows, weight.inputs, weight.groupSize);
    const AffineQmvProblem problem{weight, x.data_ptr<float>(), sums.data(), out.data_ptr<float>(), rows};
    // Rows share the unpacked codes but each adds its own multiply-adds: more rows mean more
    // arithmetic per streamed byte, so more threads before the memory bandwidth is reached.
    const std::int64_t threads = kernelThreadsFor(weight.outputs * weight.bytesPerOutput() * (1 + rows / 2));
    if (activeAffineKernelPath() == AffineKernelPath::avx2) {
        std::vector<float> orderedX(static_cast<std::size_t>(rows * weight.inputs));
        orderAffineQmvAvx2Inputs(problem, orderedX.data());
        parallelForPieces(weight.outputs, threads, threads * kPiecesPerThread,
                          [&](std::int64_t begin, std::int64_t end) {
                              affineQmvAvx2(problem, orderedX.data(), begin, end);
                          });
    } else {
        parallelForPieces(
            weight.outputs, threads, threads * kPiecesPerThread,
            [&](std::int64_t begin, std::int64_t end) { affineQmvPortable(problem, begin, end); });
    }
}

// A [rows, inputs] float32 buffer for dequantized tiles, kept for the next prefill on this thread
// (at most one tile, 64 MB): a fresh buffer of that size costs every call its page faults, which
// take longer than the dequantization itself.
at::Tensor prefillTile(std::int64_t rows, std::int64_t inputs) {
    thread_local at::Tensor buffer;
    if (!buffer.defined() || buffer.numel() < rows * inputs) {
        buffer = at::Tensor();
        buffer = at::empty({rows * inputs}, at::kFloat);
    }
    return buffer.narrow(0, 0, rows * inputs).view({rows, inputs});
}

void prefill(const AffinePackedWeight& weight, const at::Tensor& x, at::Tensor& out) {
    std::int64_t tileRows = kPrefillTileValues / weight.inputs;
    tileRows = tileRows < kMinimumPrefillTileRows ? kMinimumPrefillTileRows : tileRows;
    const at::Tensor tile = prefillTile(tileRows < weight.outputs ? tileRows : weight.outputs, weight.inputs);
    for (std::int64_t first = 0; first < weight.outputs; first += tileRows) {
        const std::int64_t count = weight.outputs - first < tileRows ? weight.outputs - first : tileRows;
        at::Tensor values = tile.narrow(0, 0, count);
        float* tileValues = values.data_ptr<float>();
        // Dequantizing is bound by the float32 values it writes, not by the packed bytes it reads.
        const std::int64_t threads = kernelThreadsFor(count * weight.inputs * std::int64_t{sizeof(float)});
        const bool avx2 = activeAffineKernelPath() == AffineKernelPath::avx2;
        const auto dequantizePiece = [&](std::int64_t begin, std::int64_t end) {
            float* pieceValues = tileValues + begin * weight.inputs;
            if (!avx2 || !dequantizeAffineRowsAvx2(weight, first + begin, end - begin, pieceValues)) {
                dequantizeAffineRows(weight, first + begin, end - begin, pieceValues);
            }
        };
        parallelForPieces(count, threads, threads * kPiecesPerThread, dequantizePiece);
        at::Tensor columns = out.narrow(1, first, count);
        at::mm_out(columns, x, values.t());
    }
}

}  // namespace

at::Tensor quantizedMatmul(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                           const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits,
                           QuantizationMode mode, const std::optional<at::Tensor>& globalScale) {
    if (!kernelsApply(x, weight, scales, biases, groupSize, bits, mode, globalScale)) {
        return quantizedMatmulReference(x, weight, scales, biases, groupSize, bits, mode, globalScale);
    }
    const at::Tensor words = weight.contiguous();
    const at::Tensor scaleValues = scales.contiguous();
    const at::Tensor biasValues = biases->contiguous();
    const AffinePackedWeight packed{reinterpret_cast<const std::uint32_t*>(words.data_ptr<std::int32_t>()),
                                    scaleValues.data_ptr(),
                                    biasValues.data_ptr(),
                                    *affineScaleType(scales.scalar_type()),
                                    words.size(0),
                                    x.size(-1),
                                    groupSize,
                                    bits};
    const at::Tensor rows = x.reshape({-1, packed.inputs}).to(at::kFloat).contiguous();
    at::Tensor out = at::empty({rows.size(0), packed.outputs}, at::kFloat);
    if (rows.size(0) <= kQuantizedMatvecMaximumRows) {
        matvec(packed, rows, out);
    } else {
        prefill(packed, rows, out);
    }
    std::vector<std::int64_t> shape(x.sizes().begin(), x.sizes().end());
    shape.back() = packed.outputs;
    const at::ScalarType type = c10::promoteTypes(x.scalar_type(), scales.scalar_type());
    return out.reshape(shape).to(type);
}

}  // namespace zandrel
