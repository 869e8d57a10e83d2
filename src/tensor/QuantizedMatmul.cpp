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

namespace zandrel {

namespace {

// Float32 values per dequantized prefill tile: large enough for the BLAS to run at full speed,
// small enough that a vocabulary-sized weight never exists densely.
constexpr std::int64_t kPrefillTileValues = std::int64_t{1} << 24;
constexpr std::int64_t kMinimumPrefillTileRows = 64;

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
                  QuantizationMode mode) {
    if (mode != QuantizationMode::affine || !biases.has_value() || !biases->defined() ||
        !isSupportedWidth(bits) || !isSupportedGroupSize(groupSize) || weight.dim() != 2 ||
        weight.scalar_type() != at::kInt) {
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
    if (activeAffineKernelPath() == AffineKernelPath::avx2) {
        affineQmvAvx2(problem);
    } else {
        affineQmvPortable(problem);
    }
}

void prefill(const AffinePackedWeight& weight, const at::Tensor& x, at::Tensor& out) {
    std::int64_t tileRows = kPrefillTileValues / weight.inputs;
    tileRows = tileRows < kMinimumPrefillTileRows ? kMinimumPrefillTileRows : tileRows;
    at::Tensor tile =
        at::empty({tileRows < weight.outputs ? tileRows : weight.outputs, weight.inputs}, at::kFloat);
    for (std::int64_t first = 0; first < weight.outputs; first += tileRows) {
        const std::int64_t count = weight.outputs - first < tileRows ? weight.outputs - first : tileRows;
        at::Tensor values = tile.narrow(0, 0, count);
        dequantizeAffineRows(weight, first, count, values.data_ptr<float>());
        at::Tensor columns = out.narrow(1, first, count);
        at::mm_out(columns, x, values.t());
    }
}

}  // namespace

at::Tensor quantizedMatmul(const at::Tensor& x, const at::Tensor& weight, const at::Tensor& scales,
                           const std::optional<at::Tensor>& biases, std::int64_t groupSize, std::int64_t bits,
                           QuantizationMode mode) {
    if (!kernelsApply(x, weight, scales, biases, groupSize, bits, mode)) {
        return quantizedMatmulReference(x, weight, scales, biases, groupSize, bits, mode);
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
